/*
 * Reads /proc to tell whether a process is alive and which processes belong to a process group,
 * and polls a condition until a deadline. Both queries parse the state and group fields of
 * /proc/PID/stat and treat zombies as gone, since a killed child stays listed until it is reaped.
 */
#include "process_probe.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kelvra_desktop::testing {
namespace {

struct ProcessStat {
  char state = 0;
  pid_t group = 0;
};

// /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may hold spaces.
bool read_stat(const std::string& pid, ProcessStat& stat) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  // The last ')' ends comm, so a name containing spaces or parentheses does not shift the fields
  // after it.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  pid_t parent = 0;
  rest >> stat.state >> parent >> stat.group;
  // False when any of the three fields fails to parse.
  return static_cast<bool>(rest);
}

}  // namespace

bool is_running(pid_t pid) {
  ProcessStat stat;
  return read_stat(std::to_string(pid), stat) && stat.state != 'Z';
}

std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit entries are processes; every other entry is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessStat stat;
    // A process that exits between the listing and the read just fails read_stat and is left out.
    if (read_stat(name, stat) && stat.group == group && stat.state != 'Z') {
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that becomes true just at the end is not
  // missed.
  return condition();
}

}  // namespace kelvra_desktop::testing
