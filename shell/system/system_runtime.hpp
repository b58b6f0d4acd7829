#pragma once

#include "core/runtime.hpp"

namespace kelvra_desktop {

// The machine's side of the runtime: the application's folders from the
// running executable, the engine started as a sidecar with its standard error
// passed on to the shell's own, and the probe over loopback. A platform adds
// the window.
class SystemRuntime : public Runtime {
 public:
  Result<std::filesystem::path> resource_dir() override;
  Result<std::filesystem::path> executable_dir() override;
  Result<Sidecar> spawn(const std::filesystem::path& program,
                        const std::vector<std::string>& args) override;
  bool engine_answers(std::uint16_t port) override;
};

}  // namespace kelvra_desktop
