/*
 * Binds the runtime to the Linux system code. Both the resource directory and the executable
 * directory resolve to the executable's own directory. Spawned engines echo their error lines to
 * the shell's standard error, and each engine check is a single loopback probe.
 */
#include "system/system_runtime.hpp"

#include "system/app_paths.hpp"
#include "system/loopback_probe.hpp"
#include "system/sidecar_process.hpp"
#include "system/stderr_echo.hpp"

namespace kelvra_desktop {

Result<std::filesystem::path> SystemRuntime::resource_dir() { return running_executable_dir(); }

Result<std::filesystem::path> SystemRuntime::executable_dir() { return running_executable_dir(); }

Result<Sidecar> SystemRuntime::spawn(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) {
  return spawn_sidecar(program, args, echo_engine_stderr);
}

bool SystemRuntime::engine_answers(std::uint16_t port) { return probe_engine_once(port); }

}  // namespace kelvra_desktop
