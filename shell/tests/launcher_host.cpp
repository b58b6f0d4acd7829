// Runs the launcher the way the application does, on a thread that stays for
// the life of the process, but with no window: each navigation is printed on
// standard output. The launcher tests kill this stand-in shell outright.
//
//   kelvra_launcher_host APP_DIR

#include <unistd.h>

#include <iostream>

#include "core/engine.hpp"
#include "system/launcher_thread.hpp"
#include "system/system_runtime.hpp"

namespace {

using namespace kelvra_desktop;

class HeadlessRuntime final : public SystemRuntime {
 public:
  explicit HeadlessRuntime(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Result<std::filesystem::path> resource_dir() override {
    return Result<std::filesystem::path>::ok(dir_);
  }
  Result<std::filesystem::path> executable_dir() override {
    return Result<std::filesystem::path>::ok(dir_);
  }
  std::optional<NavigationFailure> navigate_main_window(const std::string& address) override {
    std::cout << "navigate " << address << std::endl;
    return std::nullopt;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kelvra_launcher_host APP_DIR\n";
    return 2;
  }
  Engine engine;
  HeadlessRuntime runtime(argv[1]);
  start_launcher(runtime, engine);
  while (true) ::pause();
}
