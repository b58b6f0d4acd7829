#pragma once

#include <cstdint>

namespace kelvra_desktop {

// One attempt of the engine probe: connect to 127.0.0.1 on the port, send the
// ping, read until the engine closes, and judge the answer.
bool probe_engine_once(std::uint16_t port);

}  // namespace kelvra_desktop
