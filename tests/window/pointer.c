// Drives the X server's real pointer through XTEST, so the window sees genuine
// button and motion events (WebDriver's synthetic ones never reach a pointer grab).
// Usage: pointer X Y ACTION [X Y ACTION ...], ACTION one of move, press, release.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const useconds_t STEP_PAUSE_US = 30000;

int main(int argc, char **argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    fprintf(stderr, "usage: pointer X Y move|press|release ...\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "pointer: cannot open the display\n");
    return 1;
  }
  for (int i = 1; i < argc; i += 3) {
    XTestFakeMotionEvent(display, -1, atoi(argv[i]), atoi(argv[i + 1]), CurrentTime);
    const char *action = argv[i + 2];
    if (strcmp(action, "press") == 0) XTestFakeButtonEvent(display, 1, True, CurrentTime);
    if (strcmp(action, "release") == 0) XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    usleep(STEP_PAUSE_US);
  }
  XCloseDisplay(display);
  return 0;
}
