#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "core/engine.hpp"
#include "core/settings.hpp"
#include "platform/desktop_app.hpp"
#include "system/launcher_thread.hpp"

int main(int argc, char** argv) {
  using namespace kelvra_desktop;
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::cout << settings::kVersion << "\n";
    return 0;
  }
  Engine engine;
  Result<std::unique_ptr<DesktopApp>> app = build_desktop_app(engine, argc, argv);
  if (!app) {
    std::cerr << "Kelvra could not start: " << app.error() << "\n";
    return 1;
  }
  start_launcher(app.value()->runtime(), engine);
  app.value()->run();
  // The launcher thread may still be probing or waiting on the window; end
  // here without tearing down what it uses.
  std::fflush(nullptr);
  ::_exit(0);
}
