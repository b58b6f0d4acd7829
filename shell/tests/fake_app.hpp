#pragma once

#include <filesystem>
#include <string>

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
  // A copy of the built application in the folder; its path.
  std::filesystem::path copy_application(const std::filesystem::path& binary);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace kelvra_desktop::testing
