/*
 * Tests the launcher end to end against temporary application folders. launch_engine and
 * run_launcher start a real sidecar, read its announcements, probe it and navigate the window, and
 * on each failure they fall back to the fallback address carrying a reason. The Launcher fixture
 * owns a FakeApp, a FakeRuntime built over its folder and an Engine, and its TearDown kills any
 * engine that was stored. LauncherHost runs the separate host executable with its standard output
 * on a pipe. Tests can then read its first navigation and kill it outright to check that the
 * engine's process group dies with it.
 */
#include "core/launcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "core/addresses.hpp"
#include "core/asset_lookup.hpp"
#include "fake_app.hpp"
#include "process_probe.hpp"
#include "system/sidecar_process.hpp"

namespace kelvra_desktop {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeApp;
using testing::FakeRuntime;
using testing::group_members;
using testing::is_running;
using Clock = std::chrono::steady_clock;
using Path = std::filesystem::path;

class Launcher : public ::testing::Test {
 protected:
  // TearDown runs even when a test fails midway, so the engine stored in the fixture is killed
  // either way.
  void TearDown() override { kill_engine_at_exit(engine); }

  std::string read_app_file(const char* name) {
    std::ifstream file(app.dir() / name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  FakeApp app;
  // Declared after app, so the folder exists before the runtime is built from its path.
  FakeRuntime runtime{app.dir()};
  Engine engine;
};

// Group 1 is the port and group 2 is everything after t=, the token, which may be empty.
const std::regex kEnginePage(R"(http://127\.0\.0\.1:(\d+)/\?shell=desktop&local=1&t=(.*))");

TEST_F(Launcher, LandsOnTheEnginesPage) {
  app.use_fake_engine();
  EXPECT_EQ(launch_engine(runtime, engine), std::nullopt);
  ASSERT_EQ(runtime.navigations.size(), 1u);
  std::smatch page;
  ASSERT_TRUE(std::regex_match(runtime.navigations[0], page, kEnginePage));
  // The token must arrive verbatim in the address; the default fake engine's token includes an
  // underscore and a hyphen.
  EXPECT_EQ(page[2], "tok_1-A");
}

TEST_F(Launcher, AnEmptyTokenEndsTheAddressInTEquals) {
  app.use_fake_engine("{ token: '' }");
  EXPECT_EQ(launch_engine(runtime, engine), std::nullopt);
  ASSERT_EQ(runtime.navigations.size(), 1u);
  // An empty token still produces the t= parameter, with nothing after it.
  EXPECT_TRUE(runtime.navigations[0].ends_with("&t="));
}

TEST_F(Launcher, StartsTheSidecarWithTheScriptAndServeApp) {
  // The script writes its $0 and its arguments one per line into a file beside itself and then
  // ends, so the launcher falls back. The file shows that the sidecar is run with the engine
  // script path, serve-app and --port 0.
  app.use_sidecar_script("printf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv\"");
  run_launcher(runtime, engine);
  EXPECT_EQ(runtime.fallback_reason(), "the Kelvra engine stopped before it was ready");
  const std::string dir = app.dir().string();
  EXPECT_EQ(read_app_file("argv"),
            dir + "/kelvra-sidecar\n" + dir + "/resources/bin/kelvra.mjs\nserve-app\n--port\n0\n");
}

struct ReasonCase {
  const char* name;
  std::function<void(FakeApp&, FakeRuntime&)> arrange;
  std::string reason;
};

// Yields a live child whose event queue is already closed, so the launcher sees its events end
// with neither an announcement nor a termination.
Result<Sidecar> sidecar_whose_events_just_end(const Path&, const std::vector<std::string>&) {
  Result<Sidecar> sidecar = spawn_sidecar("/bin/sh", {"-c", "sleep 30"});
  sidecar.value().events = std::make_shared<SidecarEvents>();
  sidecar.value().events->close();
  return sidecar;
}

// Every later navigation reports this failure, including the fallback navigation itself, though
// each address is still recorded.
void fail_navigation(FakeRuntime& runtime, NavigationFailure::Kind kind, const char* detail) {
  runtime.navigation_failure = NavigationFailure{kind, detail};
}

TEST_F(Launcher, EachFailureHasItsReason) {
  using Kind = NavigationFailure::Kind;
  // Each case arranges one failure on a fresh folder and runtime; in the no-sidecar case nothing
  // writes the sidecar file, so the spawn error text ends up in the reason.
  const ReasonCase cases[] = {
      {"no resource directory",
       [](FakeApp&, FakeRuntime& r) { r.resources = Result<Path>::fail("no such directory"); },
       "the Kelvra engine files are missing from this build: no such directory"},
      {"no executable directory",
       [](FakeApp&, FakeRuntime& r) { r.executables = Result<Path>::fail("no /proc"); },
       "the Kelvra engine binary is missing from this build: no /proc"},
      {"no sidecar", [](FakeApp&, FakeRuntime&) {},
       "this machine would not start the Kelvra engine: No such file or directory"},
      {"the engine stops first",
       [](FakeApp& a, FakeRuntime&) { a.use_sidecar_script("echo KELVRA_APP_PORT=1; exit 0"); },
       "the Kelvra engine stopped before it was ready"},
      {"the events end first",
       [](FakeApp&, FakeRuntime& r) { r.spawner = sidecar_whose_events_just_end; },
       "the Kelvra engine closed without announcing itself"},
      {"the window is gone",
       [](FakeApp& a, FakeRuntime& r) {
         // A working engine, so the failure comes only at the navigation step.
         a.use_fake_engine();
         fail_navigation(r, Kind::kWindowGone, "");
       },
       "the main window is gone"},
      {"the address does not parse",
       [](FakeApp& a, FakeRuntime& r) {
         a.use_fake_engine();
         fail_navigation(r, Kind::kBadAddress, "Illegal character in query");
       },
       "bad engine URL: Illegal character in query"},
      {"the navigation fails",
       [](FakeApp& a, FakeRuntime& r) {
         a.use_fake_engine();
         fail_navigation(r, Kind::kRequestFailed, "the application is closing");
       },
       "could not open the local surface: the application is closing"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so files written by one arrangement do not leak into the next.
    FakeApp fresh;
    FakeRuntime fake(fresh.dir());
    Engine started;
    c.arrange(fresh, fake);
    run_launcher(fake, started);
    // The window is sent back to the stored client, with the reason.
    ASSERT_FALSE(fake.navigations.empty());
    // Compared with fallback_address so the encoded reason matches byte for byte, and
    // fallback_reason confirms it decodes back.
    EXPECT_EQ(fake.navigations.back(), fallback_address(c.reason));
    EXPECT_EQ(fake.fallback_reason(), c.reason);
    // Kills any engine the case left stored, since TearDown only handles the fixture's own engine.
    kill_engine_at_exit(started);
  }
}

TEST_F(Launcher, GivesUpWhenTheTokenNeverComes) {
  // The port is announced but the token never is, and the child keeps running; the 15 to 17 second
  // bounds pin how long the launcher waits for the token.
  app.use_sidecar_script("echo KELVRA_APP_PORT=5; exec sleep 60");
  const auto start = Clock::now();
  run_launcher(runtime, engine);
  EXPECT_GE(Clock::now() - start, 15s);
  EXPECT_LT(Clock::now() - start, 17s);
  // Exactly one navigation: the launcher goes straight to the fallback without trying the engine's
  // page.
  EXPECT_EQ(runtime.navigations,
            std::vector{fallback_address("the Kelvra engine did not finish starting")});
}

TEST_F(Launcher, GivesUpWhenNothingAnswersOnThePort) {
  // The fake engine announces itself but never listens, so every probe is refused.
  app.use_fake_engine("{ listen: false }");
  const auto start = Clock::now();
  run_launcher(runtime, engine);
  const std::optional<std::string> reason = runtime.fallback_reason();
  ASSERT_TRUE(reason.has_value());
  ASSERT_EQ(runtime.navigations.size(), 1u);
  // The reason names the loopback address and the port that was announced.
  EXPECT_TRUE(std::regex_match(
      *reason, std::regex(R"(the Kelvra engine did not answer on 127\.0\.0\.1:\d+)")));
  // 100 refused attempts, each followed by a 100 ms pause.
  EXPECT_GE(Clock::now() - start, 10s);
}

TEST_F(Launcher, TheEngineRunsUntilTheExitKillsIt) {
  app.use_fake_engine();
  // The engine must outlive launch_engine and stop only when kill_engine_at_exit takes it.
  ASSERT_EQ(launch_engine(runtime, engine), std::nullopt);
  ASSERT_TRUE(runtime.child.has_value());
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(is_running(*runtime.child));
  kill_engine_at_exit(engine);
  EXPECT_TRUE(eventually([&] { return !is_running(*runtime.child); }));
}

TEST_F(Launcher, AnEngineStartedAfterTheExitIsKilled) {
  app.use_fake_engine();
  // The exit is requested first, so the engine stored later is killed at once, and the launcher
  // reports that it stopped before it was ready.
  kill_engine_at_exit(engine);
  run_launcher(runtime, engine);
  EXPECT_EQ(runtime.fallback_reason(), "the Kelvra engine stopped before it was ready");
  ASSERT_TRUE(runtime.child.has_value());
  EXPECT_TRUE(eventually([&] { return !is_running(*runtime.child); }));
}

TEST_F(Launcher, AnEngineLeftAfterFallingBackIsKilledAtExit) {
  app.use_sidecar_script("echo KELVRA_APP_PORT=x; exec sleep 60");
  // Wraps the real spawn but closes the event queue at once, so the child keeps running while the
  // launcher hears nothing from it.
  runtime.spawner = [](const Path& program, const std::vector<std::string>& args) {
    Result<Sidecar> sidecar = spawn_sidecar(program, args);
    sidecar.value().events->close();
    return sidecar;
  };
  run_launcher(runtime, engine);
  EXPECT_EQ(runtime.fallback_reason(), "the Kelvra engine closed without announcing itself");
  // Falling back does not kill the engine; it stays stored until the exit.
  EXPECT_TRUE(is_running(*runtime.child));
  kill_engine_at_exit(engine);
  EXPECT_TRUE(eventually([&] { return !is_running(*runtime.child); }));
}

TEST_F(Launcher, FallBackCarriesTheReasonIntact) {
  const std::string reason =
      "this machine would not start the Kelvra engine: d\xC3\xA9j\xC3\xA0 vu";
  fall_back(runtime, reason);
  ASSERT_EQ(runtime.navigations.size(), 1u);
  const std::string prefix = "kelvra://app/index.html?shell=desktop&fallback=";
  ASSERT_TRUE(runtime.navigations[0].starts_with(prefix));
  const std::string value = runtime.navigations[0].substr(prefix.size());
  // None of these separators may appear raw in the encoded value, or the query would be cut short
  // or misread.
  EXPECT_EQ(value.find_first_of(" :&#+"), std::string::npos);
  EXPECT_EQ(percent_decode(value), reason);
}

// The stand-in shell: the launcher's own thread as in the application.
class LauncherHost {
 public:
  // Its standard error goes to the file, when one is given.
  explicit LauncherHost(const Path& dir, const Path& error_file = "/dev/null") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Both descriptors are opened close-on-exec, and dup2 clears that flag only on the copies, so
    // the host inherits just its new standard output and error.
    const int errors = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors < 0) throw std::runtime_error("cannot open " + error_file.string());
    pid_ = ::fork();
    // _exit(127) when exec fails, so the forked child never returns into the test's code.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(errors, STDERR_FILENO);
      ::execl(KELVRA_TEST_LAUNCHER_HOST, "kelvra_launcher_host", dir.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(errors);
    // The write end is closed in the parent, so reads see end of file once the host dies.
    output_ = out[0];
  }
  // kill_outright does nothing when it has already run, so a test may call it before the
  // destructor.
  ~LauncherHost() {
    kill_outright();
    ::close(output_);
  }

  // Reads one byte at a time until a newline, end of file, a read error or the deadline; a partial
  // line comes back as it stands, and the newline is never included.
  std::string first_line(std::chrono::milliseconds within) {
    std::string line;
    const auto deadline = Clock::now() + within;
    char byte;
    while (Clock::now() < deadline) {
      pollfd ready{output_, POLLIN, 0};
      // A poll that times out or is interrupted loops back to the deadline check.
      if (::poll(&ready, 1, 50) <= 0) continue;
      if (::read(output_, &byte, 1) != 1 || byte == '\n') return line;
      line.push_back(byte);
    }
    return line;
  }

  // Reaps the host so no zombie remains, and clears pid_ so that a later call never signals a
  // reused pid.
  void kill_outright() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

std::string read_text(const Path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<pid_t> read_pids(const Path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  // Reads whitespace-separated pids until the first token that is not a number, or end of file.
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

TEST_F(Launcher, NoEngineProcessOutlivesAShellKilledOutright) {
  const Path pid_file = app.dir() / "pids";
  // The fake engine writes its own pid and its grandchild's pid into the file.
  app.use_fake_engine("{ pidFile: '" + pid_file.string() + "', grandchild: true }");
  LauncherHost host(app.dir());
  // substr(9) drops the "navigate " prefix that the host prints before each address.
  EXPECT_TRUE(std::regex_match(host.first_line(10s).substr(9), kEnginePage));
  const std::vector<pid_t> pids = read_pids(pid_file);
  ASSERT_EQ(pids.size(), 2u);
  // The launcher has finished; its thread stays, so the engine lives on.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(is_running(pids[0]));
  EXPECT_TRUE(is_running(pids[1]));

  // SIGKILL runs none of the host's code, yet the whole group led by the engine must still end,
  // the grandchild included.
  host.kill_outright();
  EXPECT_TRUE(eventually([&] { return group_members(pids[0]).empty(); }));
  EXPECT_FALSE(is_running(pids[1]));
}

struct StderrCase {
  const char* name;
  std::function<void(FakeApp&)> arrange;
  std::string navigation;  // what the window is sent to, unchanged by the echo
  std::string echoed;      // the shell's whole standard error
};

// Whatever the engine writes to its standard error reaches the shell's, one
// prefixed line each, before and after the window has landed.
TEST_F(Launcher, TheEnginesErrorLinesReachTheShellsStandardError) {
  // The first engine writes a CRLF-ended line and a last line with no newline; in the echo each
  // becomes its own prefixed line, with the CR dropped and a newline added.
  const StderrCase cases[] = {
      {"an engine that fails before announcing",
       [](FakeApp& a) {
         a.use_sidecar_script(
             "printf 'cannot read the vault: EACCES\\n' >&2; printf 'second\\r\\nno end' >&2; "
             "exit 1");
       },
       fallback_address("the Kelvra engine stopped before it was ready"),
       "kelvra engine: cannot read the vault: EACCES\nkelvra engine: second\nkelvra engine: no "
       "end\n"},
      {"an engine that complains once the window is on its page",
       [](FakeApp& a) { a.use_fake_engine("{ complain: 'the vault went away' }"); }, "",
       "kelvra engine: the vault went away\n"},
  };
  for (const StderrCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp fresh;
    c.arrange(fresh);
    const Path errors = fresh.dir() / "stderr";
    LauncherHost host(fresh.dir(), errors);
    const std::string navigation = host.first_line(10s).substr(9);
    // An empty expected navigation means the case expects the engine's page rather than a fixed
    // address.
    if (c.navigation.empty()) {
      EXPECT_TRUE(std::regex_match(navigation, kEnginePage)) << navigation;
    } else {
      EXPECT_EQ(navigation, c.navigation);
    }
    // Polled, because the echo may arrive after the navigation line; the file must equal the
    // expected text exactly, with nothing extra.
    EXPECT_TRUE(eventually([&] { return read_text(errors) == c.echoed; })) << read_text(errors);
  }
}

}  // namespace
}  // namespace kelvra_desktop
