#include "core/engine.hpp"

namespace kelvra_desktop {

void Engine::store(ChildProcess child) {
  std::unique_lock lock(mutex_);
  if (!exiting_) {
    child_ = std::move(child);
    return;
  }
  lock.unlock();
  child.kill();
}

std::optional<ChildProcess> Engine::take_for_exit() {
  std::lock_guard lock(mutex_);
  exiting_ = true;
  return std::exchange(child_, std::nullopt);
}

void kill_engine_at_exit(Engine& engine) {
  if (std::optional<ChildProcess> child = engine.take_for_exit()) child->kill();
}

}  // namespace kelvra_desktop
