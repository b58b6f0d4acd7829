#include "system/launcher_thread.hpp"

#include <unistd.h>

#include <thread>

#include "core/launcher.hpp"

namespace kelvra_desktop {

void start_launcher(Runtime& runtime, Engine& engine) {
  std::thread([&runtime, &engine] {
    run_launcher(runtime, engine);
    // The engine's parent-death signal fires when the thread that spawned it
    // ends, so this thread parks for the life of the process.
    while (true) ::pause();
  }).detach();
}

}  // namespace kelvra_desktop
