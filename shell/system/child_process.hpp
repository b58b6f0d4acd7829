#pragma once

#include <sys/types.h>

#include "core/sidecar.hpp"
#include "system/unique_fd.hpp"

namespace kelvra_desktop {

// A started engine: the leader of its own process group, and the write end
// of its standard input. The shell never writes to it; when it closes (this
// handle goes, or the shell dies) the engine sees end of input and exits.
class ChildProcess final : public ChildHandle {
 public:
  ChildProcess(pid_t pid, UniqueFd stdin_write) : pid_(pid), stdin_(std::move(stdin_write)) {}

  int pid() const override { return pid_; }

  // SIGKILL to the whole process group; an error (already gone) is ignored.
  void kill() const override;

 private:
  pid_t pid_;
  UniqueFd stdin_;
};

}  // namespace kelvra_desktop
