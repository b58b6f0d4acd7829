#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/sidecar.hpp"

namespace kelvra_desktop {

// Why the main window could not be sent to an address.
struct NavigationFailure {
  enum class Kind { kWindowGone, kBadAddress, kRequestFailed };
  Kind kind;
  std::string detail;
};

// What the launcher needs from the application around it. The platform layer
// implements it for the real window; tests hand the launcher a fake.
class Runtime {
 public:
  virtual ~Runtime() = default;

  virtual Result<std::filesystem::path> resource_dir() = 0;
  virtual Result<std::filesystem::path> executable_dir() = 0;

  virtual Result<Sidecar> spawn(const std::filesystem::path& program,
                                const std::vector<std::string>& args) = 0;

  // Hands the navigation to the main thread and waits for its outcome: the
  // window is looked up first, then the address parsed, then loaded.
  virtual std::optional<NavigationFailure> navigate_main_window(const std::string& address) = 0;
};

}  // namespace kelvra_desktop
