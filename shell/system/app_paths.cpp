/*
 * Reads the /proc/self/exe link and returns the directory holding the running executable, or the
 * system's error message when the link cannot be read.
 */
#include "system/app_paths.hpp"

#include <system_error>

namespace kelvra_desktop {

Result<std::filesystem::path> running_executable_dir() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Result<std::filesystem::path>::fail(error.message());
  return Result<std::filesystem::path>::ok(executable.parent_path());
}

}  // namespace kelvra_desktop
