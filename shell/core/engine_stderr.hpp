#pragma once

#include <string>
#include <string_view>

namespace kelvra_desktop {

inline constexpr std::string_view kEngineStderrPrefix = "kelvra engine: ";

// One line of the engine's standard error as the shell passes it on to its
// own: prefixed, without the engine's line ending, ending in one "\n".
std::string engine_stderr_line(std::string_view line);

}  // namespace kelvra_desktop
