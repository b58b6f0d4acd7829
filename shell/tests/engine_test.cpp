#include "core/engine.hpp"

#include <gtest/gtest.h>

#include "process_probe.hpp"
#include "system/sidecar_process.hpp"

namespace kelvra_desktop {
namespace {

using testing::eventually;
using testing::group_members;
using testing::is_running;

// A child with a grandchild in its group, like an engine with a helper.
Sidecar start_family() {
  Result<Sidecar> sidecar = spawn_sidecar("/bin/sh", {"-c", "sleep 30 & exec sleep 30"});
  if (!sidecar) throw std::runtime_error(sidecar.error());
  return std::move(sidecar.value());
}

TEST(Engine, TheExitKillsTheWholeGroupOnce) {
  Engine engine;
  Sidecar sidecar = start_family();
  const pid_t group = sidecar.child->pid();
  ASSERT_TRUE(eventually([&] { return group_members(group).size() == 2; }));
  engine.store(std::move(sidecar.child));
  kill_engine_at_exit(engine);  // the exit request
  EXPECT_TRUE(eventually([&] { return group_members(group).empty(); }));
  kill_engine_at_exit(engine);  // the exit: nothing left, nothing happens
  EXPECT_EQ(engine.take_for_exit(), nullptr);
}

TEST(Engine, AChildStoredAfterTheExitIsKilledAtOnce) {
  Engine engine;
  kill_engine_at_exit(engine);
  Sidecar sidecar = start_family();
  const pid_t group = sidecar.child->pid();
  engine.store(std::move(sidecar.child));
  EXPECT_TRUE(eventually([&] { return group_members(group).empty(); }));
}

TEST(Engine, StoringReplacesAndReleasesTheEarlierChild) {
  Engine engine;
  Result<Sidecar> first = spawn_sidecar("/bin/cat", {});
  ASSERT_TRUE(first);
  const pid_t earlier = first.value().child->pid();
  engine.store(std::move(first.value().child));
  Sidecar second = start_family();
  const pid_t group = second.child->pid();
  engine.store(std::move(second.child));
  // The earlier engine's input is closed, so it ends by itself.
  EXPECT_TRUE(eventually([&] { return !is_running(earlier); }));
  EXPECT_FALSE(group_members(group).empty());
  kill_engine_at_exit(engine);
  EXPECT_TRUE(eventually([&] { return group_members(group).empty(); }));
}

}  // namespace
}  // namespace kelvra_desktop
