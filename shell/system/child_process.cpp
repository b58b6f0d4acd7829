/*
 * Kills the engine's whole process group, using its pid as the group id.
 */
#include "system/child_process.hpp"

#include <signal.h>

namespace kelvra_desktop {

void ChildProcess::kill() const { ::killpg(pid_, SIGKILL); }

}  // namespace kelvra_desktop
