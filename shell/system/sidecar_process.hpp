#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sidecar.hpp"

namespace kelvra_desktop {

// Called on the reader thread with each line the child writes to its
// standard error, whether or not anyone still listens to the events.
using ErrorLineSink = std::function<void(std::string_view line)>;

// Starts the program with piped standard streams in a process group of its
// own, set to die with the calling thread (call it from a thread that lives
// as long as the application). A reader thread delivers output and error
// lines, then termination, then closes the events; it keeps draining the
// pipes for as long as the child runs, whether or not anyone still listens.
Result<Sidecar> spawn_sidecar(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              ErrorLineSink on_error_line = {});

}  // namespace kelvra_desktop
