#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/event_channel.hpp"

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

// A started child as the shell keeps it: it can be killed, and when the handle
// goes the child sees the end of its input. The system layer owns how.
class ChildHandle {
 public:
  virtual ~ChildHandle() = default;
  virtual int pid() const = 0;
  // Kills the child and everything it started; an error (already gone) is ignored.
  virtual void kill() const = 0;
};

struct Sidecar {
  std::unique_ptr<ChildHandle> child;
  std::shared_ptr<SidecarEvents> events;
};

}  // namespace kelvra_desktop
