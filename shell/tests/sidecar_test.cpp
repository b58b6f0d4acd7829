/*
 * Tests spawn_sidecar with real /bin/sh children. The event queue must deliver standard output and
 * error lines in order, followed by one termination event that carries either the exit code or the
 * signal. The child leads its own process group, so killing it ends its descendants as well.
 * Dropping the child handle closes the child's input, and output keeps draining after listening
 * stops. A program that cannot be executed comes back as an error carrying the system's message.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "process_probe.hpp"
#include "system/sidecar_process.hpp"

namespace kelvra_desktop {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::group_members;
using testing::is_running;

Sidecar start(const std::string& script) {
  Result<Sidecar> sidecar = spawn_sidecar("/bin/sh", {"-c", script});
  if (!sidecar) throw std::runtime_error(sidecar.error());
  return std::move(sidecar.value());
}

std::vector<SidecarEvent> all_events(SidecarEvents& events) {
  std::vector<SidecarEvent> seen;
  while (true) {
    // Collects events until the queue reports anything other than an event, such as its close or
    // the ten-second deadline, so a stall ends the list rather than hanging.
    auto received = events.receive_until(SidecarEvents::Clock::now() + 10s);
    if (received.status != SidecarEvents::Status::kEvent) return seen;
    seen.push_back(std::move(*received.event));
  }
}

TEST(SpawnSidecar, DeliversLinesInOrderThenTermination) {
  // Lines keep their newline, and the final "tail", which has none, still arrives as its own line
  // once output ends.
  Sidecar sidecar = start("printf 'one\\ntwo\\n'; printf 'err\\n' >&2; printf 'tail'; exit 3");
  const std::vector<SidecarEvent> events = all_events(*sidecar.events);
  std::vector<std::string> output, errors;
  for (const SidecarEvent& event : events) {
    if (event.kind == SidecarEvent::Kind::kOutputLine) output.push_back(event.data);
    if (event.kind == SidecarEvent::Kind::kErrorLine) errors.push_back(event.data);
  }
  EXPECT_EQ(output, (std::vector<std::string>{"one\n", "two\n", "tail"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"err\n"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, SidecarEvent::Kind::kTerminated);
  EXPECT_EQ(events.back().exit_code, 3);
  EXPECT_FALSE(events.back().signal.has_value());
}

TEST(SpawnSidecar, ReportsTheKillingSignal) {
  // $$ is the shell itself, so the child dies by signal 9 instead of exiting.
  Sidecar sidecar = start("kill -9 $$");
  const std::vector<SidecarEvent> events = all_events(*sidecar.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().signal, 9);
}

TEST(SpawnSidecar, TheChildLeadsItsOwnProcessGroup) {
  // The background sleep and the exec'd sleep share the child's group, so two members are expected
  // until the kill.
  Sidecar sidecar = start("sleep 30 & exec sleep 30");
  EXPECT_EQ(::getpgid(sidecar.child->pid()), sidecar.child->pid());
  // Differs from the test's own group, so killing the child's group cannot reach the test runner.
  EXPECT_NE(::getpgid(sidecar.child->pid()), ::getpgrp());
  EXPECT_TRUE(eventually([&] { return group_members(sidecar.child->pid()).size() == 2; }));
  sidecar.child->kill();
  EXPECT_TRUE(eventually([&] { return group_members(sidecar.child->pid()).empty(); }));
}

TEST(SpawnSidecar, TheChildSeesEndOfInputWhenItsHandleGoes) {
  Result<Sidecar> sidecar = spawn_sidecar("/bin/cat", {});
  ASSERT_TRUE(sidecar);
  const pid_t pid = sidecar.value().child->pid();
  std::shared_ptr<SidecarEvents> events = sidecar.value().events;
  EXPECT_TRUE(is_running(pid));
  // Resetting the handle closes cat's input, so cat exits with 0 and the last event reports that.
  sidecar.value().child.reset();
  const std::vector<SidecarEvent> seen = all_events(*events);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().exit_code, 0);
}

TEST(SpawnSidecar, OutputIsDrainedAfterTheListenerStops) {
  const std::filesystem::path done =
      std::filesystem::temp_directory_path() / ("kelvra-drain-" + std::to_string(::getpid()));
  std::filesystem::remove(done);
  // Four million bytes on each stream would fill the pipes if nothing read them, so the marker
  // file appears only if output is still drained after stop_listening.
  Sidecar sidecar = start("head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2; : > '" +
                          done.string() + "'; sleep 30");
  sidecar.events->stop_listening();
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(done); }, 10s));
  sidecar.child->kill();
  std::filesystem::remove(done);
}

TEST(SpawnSidecar, AProgramThatCannotRunIsAnError) {
  const std::filesystem::path not_executable =
      std::filesystem::temp_directory_path() / ("kelvra-plain-" + std::to_string(::getpid()));
  { std::ofstream(not_executable) << "#!/bin/sh\n"; }
  // Readable but not executable, so exec fails with permission denied rather than not found.
  std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
  const std::pair<std::string, const char*> cases[] = {
      {"/nonexistent/kelvra-sidecar", "No such file or directory"},
      {not_executable.string(), "Permission denied"},
  };
  for (const auto& [program, want] : cases) {
    SCOPED_TRACE(program);
    Result<Sidecar> sidecar = spawn_sidecar(program, {});
    ASSERT_FALSE(sidecar);
    // The error is exactly the system's message, with no prefix added.
    EXPECT_EQ(sidecar.error(), want);
  }
  std::filesystem::remove(not_executable);
}

}  // namespace
}  // namespace kelvra_desktop
