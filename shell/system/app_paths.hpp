#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace kelvra_desktop {

// The directory of the running executable, from /proc/self/exe. On Linux it
// is also the application's resource directory.
Result<std::filesystem::path> running_executable_dir();

}  // namespace kelvra_desktop
