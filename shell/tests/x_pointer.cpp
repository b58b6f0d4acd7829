// Drives the X server's real pointer through XTEST, so a window sees genuine
// button and motion events (a WebDriver's synthetic ones never reach the
// window's own button-press handler, which a drag needs), and reads back what
// the screen shows.
//
//   kelvra-x-pointer X Y ACTION [X Y ACTION ...]   ACTION: move, press or release
//   kelvra-x-pointer --pixel X Y                    prints the screen's RRGGBB there

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

using namespace std::chrono_literals;

// Long enough for the toolkit to see each step as its own motion.
constexpr auto kStepPause = 30ms;

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using OwnedDisplay = std::unique_ptr<Display, CloseDisplay>;

struct DestroyImage {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

enum class Action { kMove, kPress, kRelease };

struct Step {
  int x;
  int y;
  Action action;
};

std::optional<int> read_int(std::string_view text) {
  int value = 0;
  if (std::sscanf(std::string(text).c_str(), "%d", &value) != 1) return std::nullopt;
  return value;
}

std::optional<Action> read_action(std::string_view text) {
  if (text == "move") return Action::kMove;
  if (text == "press") return Action::kPress;
  if (text == "release") return Action::kRelease;
  return std::nullopt;
}

std::optional<std::vector<Step>> read_steps(std::span<char*> args) {
  if (args.empty() || args.size() % 3 != 0) return std::nullopt;
  std::vector<Step> steps;
  for (std::size_t i = 0; i < args.size(); i += 3) {
    const std::optional<int> x = read_int(args[i]);
    const std::optional<int> y = read_int(args[i + 1]);
    const std::optional<Action> action = read_action(args[i + 2]);
    if (!x || !y || !action) return std::nullopt;
    steps.push_back({*x, *y, *action});
  }
  return steps;
}

void perform(Display* display, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    XTestFakeMotionEvent(display, -1, step.x, step.y, CurrentTime);
    if (step.action != Action::kMove) {
      XTestFakeButtonEvent(display, 1, step.action == Action::kPress ? True : False, CurrentTime);
    }
    XSync(display, False);
    std::this_thread::sleep_for(kStepPause);
  }
}

int print_pixel(Display* display, int x, int y) {
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap));
  if (!image) {
    std::fprintf(stderr, "kelvra-x-pointer: no pixel at %d,%d\n", x, y);
    return 1;
  }
  std::printf("%06lX\n", XGetPixel(image.get(), 0, 0) & 0xFFFFFF);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: kelvra-x-pointer X Y move|press|release ...\n"
               "       kelvra-x-pointer --pixel X Y\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  const bool pixel = !args.empty() && std::string_view(args[0]) == "--pixel";
  std::optional<std::vector<Step>> steps;
  if (pixel ? args.size() != 3 : !(steps = read_steps(args))) return usage();
  const OwnedDisplay display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "kelvra-x-pointer: cannot open the display\n");
    return 1;
  }
  if (pixel) {
    const std::optional<int> x = read_int(args[1]);
    const std::optional<int> y = read_int(args[2]);
    if (!x || !y) return usage();
    return print_pixel(display.get(), *x, *y);
  }
  perform(display.get(), *steps);
  return 0;
}
