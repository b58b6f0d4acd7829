#pragma once

#include "core/engine.hpp"
#include "core/runtime.hpp"

namespace kelvra_desktop {

// The launcher task on a thread of its own, which stays for the life of the
// process: the engine's death signal is tied to the thread that forked it.
void start_launcher(Runtime& runtime, Engine& engine);

}  // namespace kelvra_desktop
