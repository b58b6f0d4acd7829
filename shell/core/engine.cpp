/*
 * Guards the engine child with a mutex, so a store that races the exit cannot leave a child
 * unkilled.
 */
#include "core/engine.hpp"

#include <utility>

namespace kelvra_desktop {

void Engine::store(std::unique_ptr<ChildHandle> child) {
  std::unique_lock lock(mutex_);
  if (!exiting_) {
    child_ = std::move(child);
    return;
  }
  lock.unlock();
  child->kill();
}

std::unique_ptr<ChildHandle> Engine::take_for_exit() {
  std::lock_guard lock(mutex_);
  exiting_ = true;
  // Leaves child_ empty, so a second call returns null and kill_engine_at_exit does nothing.
  return std::exchange(child_, nullptr);
}

void kill_engine_at_exit(Engine& engine) {
  if (const std::unique_ptr<ChildHandle> child = engine.take_for_exit()) child->kill();
}

}  // namespace kelvra_desktop
