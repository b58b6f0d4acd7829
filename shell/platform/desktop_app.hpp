#pragma once

#include <memory>

#include "core/engine.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace kelvra_desktop {

// The desktop application on one platform: its one window on the stored
// client, and its event loop. A platform layer implements it.
class DesktopApp {
 public:
  virtual ~DesktopApp() = default;

  // What the launcher uses of this application.
  virtual Runtime& runtime() = 0;

  // Runs the event loop until the application ends. The exit request and
  // the exit both kill the engine kept in `Engine`.
  virtual void run() = 0;
};

// Builds the application with its window; the error says why it could not.
Result<std::unique_ptr<DesktopApp>> build_desktop_app(Engine& engine, int& argc, char**& argv);

}  // namespace kelvra_desktop
