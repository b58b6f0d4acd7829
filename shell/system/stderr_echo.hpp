#pragma once

#include <string_view>

namespace kelvra_desktop {

// Writes one engine error line, prefixed, to the shell's own standard error,
// so a person who started the app from a terminal sees why an engine failed.
void echo_engine_stderr(std::string_view line);

}  // namespace kelvra_desktop
