#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.hpp"
#include "core/event_channel.hpp"
#include "core/result.hpp"

namespace kelvra_desktop {

// What a running sidecar tells, in the order it happened.
struct SidecarEvent {
  enum class Kind { kOutputLine, kErrorLine, kReadError, kTerminated };
  Kind kind;
  std::string data;  // a line's bytes (its "\n" included) or a read error's text
  std::optional<int> exit_code;
  std::optional<int> signal;
};

using SidecarEvents = EventChannel<SidecarEvent>;

struct Sidecar {
  ChildProcess child;
  std::shared_ptr<SidecarEvents> events;
};

// Starts the program with piped standard streams in a process group of its
// own, set to die with the calling thread (call it from a thread that lives
// as long as the application). Reader threads deliver output and error lines,
// then termination, then close the events; they keep draining the pipes for
// as long as the child runs, whether or not anyone still listens.
Result<Sidecar> spawn_sidecar(const std::filesystem::path& program,
                              const std::vector<std::string>& args);

}  // namespace kelvra_desktop
