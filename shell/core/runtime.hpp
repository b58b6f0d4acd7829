#pragma once

#include <cstdint>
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

  // Starts the program with piped standard streams; its events and its handle.
  virtual Result<Sidecar> spawn(const std::filesystem::path& program,
                                const std::vector<std::string>& args) = 0;

  // One probe attempt: whether the engine answers its ping on this port.
  virtual bool engine_answers(std::uint16_t port) = 0;

  // Hands the navigation to the main thread and waits for its outcome: the
  // window is looked up first, then the address parsed, then loaded.
  virtual std::optional<NavigationFailure> navigate_main_window(const std::string& address) = 0;
};

}  // namespace kelvra_desktop
