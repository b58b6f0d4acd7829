#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "system/system_runtime.hpp"

namespace kelvra_desktop::testing {

// An application folder in a temp directory: kelvra-sidecar beside where the
// executable would be, and resources/bin/kelvra.mjs under it.
class FakeApp {
 public:
  FakeApp();
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;
  ~FakeApp();

  // The sidecar is the machine's node; the engine script runs the fake
  // engine with these options (a JavaScript object literal).
  void use_fake_engine(const std::string& options = "{}");
  // The sidecar is this shell script; the engine script is never read.
  void use_sidecar_script(const std::string& body);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The runtime around a fake application folder: real processes and a real
// probe, but the window is a list of the addresses it was sent to.
class FakeRuntime final : public SystemRuntime {
 public:
  using Path = std::filesystem::path;
  using Spawner = std::function<Result<Sidecar>(const Path&, const std::vector<std::string>&)>;

  explicit FakeRuntime(const Path& dir);

  Result<Path> resource_dir() override { return resources; }
  Result<Path> executable_dir() override { return executables; }
  Result<Sidecar> spawn(const Path& program, const std::vector<std::string>& args) override;
  std::optional<NavigationFailure> navigate_main_window(const std::string& address) override;

  // The reason carried by the last navigation, when it went to the stored
  // client's fallback address; nothing otherwise.
  std::optional<std::string> fallback_reason() const;

  Result<Path> resources;
  Result<Path> executables;
  Spawner spawner;  // the real sidecar facility unless a test sets another
  std::optional<NavigationFailure> navigation_failure;
  std::vector<std::string> navigations;
  std::optional<int> child;
};

}  // namespace kelvra_desktop::testing
