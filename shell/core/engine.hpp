#pragma once

#include <memory>
#include <mutex>

#include "core/sidecar.hpp"

namespace kelvra_desktop {

// The shell's shared state: the engine child, if one runs. It holds no port
// and no token.
class Engine {
 public:
  // Keeps the child, dropping any kept before. Once the exit has begun, kills
  // the newcomer at once: the exit handler has run and would never see it.
  void store(std::unique_ptr<ChildHandle> child);

  // Takes the child out for the exit; every later store finds the exit begun.
  std::unique_ptr<ChildHandle> take_for_exit();

 private:
  std::mutex mutex_;
  std::unique_ptr<ChildHandle> child_;
  bool exiting_ = false;
};

// For the exit request and the exit itself: the first kills the engine's
// process group, the second finds nothing left to do.
void kill_engine_at_exit(Engine& engine);

}  // namespace kelvra_desktop
