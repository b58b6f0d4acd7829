// The real application in a real X session: the band moves the window, the
// page does not, and however the application ends, its engine ends with it.
// Drags are real pointer input (XTest): a WebDriver's synthetic events never
// reach the window's own button-press handler, which a drag needs.
//
// Needs a display; CTest runs it under xvfb-run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

#include "fake_app.hpp"
#include "process_probe.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace kelvra_desktop {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeApp;
using testing::group_members;

struct Point {
  int x;
  int y;
};

class XSession {
 public:
  XSession() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display: run under xvfb-run -a");
  }
  ~XSession() { XCloseDisplay(display_); }

  // The application's top-level window, by the process id GTK puts on it.
  std::optional<Window> window_of(pid_t pid) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count);
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable && pid_of(children[i]) == pid) {
        found = children[i];
      }
    }
    if (children) XFree(children);
    return found;
  }

  Point origin(Window window) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  unsigned long pixel(Window window, Point at) {
    XImage* image = XGetImage(display_, window, at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
  }

  void drag(Point from, Point by) {
    move_to(from);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    settle(200ms);
    for (int step = 1; step <= 10; ++step) {
      move_to({from.x + by.x * step / 10, from.y + by.y * step / 10});
      settle(30ms);
    }
    settle(200ms);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    settle(300ms);
  }

  void click(Point at) {
    move_to(at);
    settle(100ms);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    settle(50ms);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    settle(100ms);
  }

 private:
  void move_to(Point at) { XTestFakeMotionEvent(display_, -1, at.x, at.y, CurrentTime); }
  void settle(std::chrono::milliseconds time) {
    XFlush(display_);
    std::this_thread::sleep_for(time);
  }

  std::optional<pid_t> pid_of(Window window) {
    const Atom property = XInternAtom(display_, "_NET_WM_PID", True);
    if (property == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && items == 1) {
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  Display* display_;
};

// A copy of the built application whose engine is a stand-in that only
// waits, so the window stays on the stored client.
class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.use_sidecar_script("echo $$ > \"$(dirname \"$0\")/engine.pid\"; exec sleep 120");
    const std::filesystem::path binary = app_.copy_application(KELVRA_TEST_APP);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(binary.c_str(), "kelvra", nullptr);
      ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return (window_ = x_.window_of(pid_)).has_value(); }, 15s));
    // The page has drawn its light band over the dark window background.
    ASSERT_TRUE(eventually([&] { return x_.pixel(*window_, kBand) != kBackground; }, 20s));
    ASSERT_TRUE(eventually([&] { return engine_group().has_value(); }));
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (const std::optional<pid_t> group = engine_group()) ::killpg(*group, SIGKILL);
  }

  std::optional<pid_t> engine_group() {
    std::ifstream file(app_.dir() / "engine.pid");
    pid_t pid = 0;
    if (file >> pid) return pid;
    return std::nullopt;
  }

  Point on_window(Point at) {
    const Point origin = x_.origin(*window_);
    return {origin.x + at.x, origin.y + at.y};
  }

  // Ends like the application does: the process is gone and reaped.
  bool ended_within(std::chrono::milliseconds time) {
    const bool ended = eventually(
        [&] {
          int status;
          return ::waitpid(pid_, &status, WNOHANG) == pid_;
        },
        time);
    if (ended) pid_ = -1;
    return ended;
  }

  static constexpr Point kBand{400, 25};
  static constexpr unsigned long kBackground = 0x0A1A33;

  FakeApp app_;
  XSession x_;
  pid_t pid_ = -1;
  std::optional<Window> window_;
};

TEST_F(AppWindow, TheBandMovesTheWindowAndThePageBelowItDoesNot) {
  // The band appears once the client has booted; until then a press there
  // lands on the page and moves nothing.
  const Point before = x_.origin(*window_);
  Point moved = before;
  for (int attempt = 0; attempt < 20 && moved.x == before.x && moved.y == before.y; ++attempt) {
    x_.drag(on_window(kBand), {120, 80});
    moved = x_.origin(*window_);
  }
  EXPECT_NEAR(moved.x, before.x + 120, 2);
  EXPECT_NEAR(moved.y, before.y + 80, 2);

  x_.drag(on_window({400, 400}), {60, 60});
  const Point after = x_.origin(*window_);
  EXPECT_EQ(after.x, moved.x);
  EXPECT_EQ(after.y, moved.y);
}

TEST_F(AppWindow, TheCloseButtonEndsTheApplicationAndItsEngine) {
  const pid_t group = *engine_group();
  x_.click(on_window({31, 27}));
  EXPECT_TRUE(ended_within(10s));
  EXPECT_TRUE(eventually([&] { return group_members(group).empty(); }));
}

TEST_F(AppWindow, AnEndSignalEndsTheApplicationAndItsEngine) {
  const pid_t group = *engine_group();
  ::kill(pid_, SIGTERM);
  EXPECT_TRUE(ended_within(10s));
  EXPECT_TRUE(eventually([&] { return group_members(group).empty(); }));
}

TEST_F(AppWindow, TheEngineDiesWithAShellKilledOutright) {
  const pid_t group = *engine_group();
  ::kill(pid_, SIGKILL);
  EXPECT_TRUE(ended_within(5s));
  EXPECT_TRUE(eventually([&] { return group_members(group).empty(); }));
}

}  // namespace
}  // namespace kelvra_desktop
