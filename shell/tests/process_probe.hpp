#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

namespace kelvra_desktop::testing {

// Whether the process exists and is not a zombie.
bool is_running(pid_t pid);

// The running (non-zombie) processes of a process group.
std::vector<pid_t> group_members(pid_t group);

// Polls until the condition holds or the time is up; the last verdict.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds within = std::chrono::seconds(5));

}  // namespace kelvra_desktop::testing
