#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kelvra_desktop {

// The main window around the view: titled, sized, centred, painted in the
// background colour, drawn edge to edge with only the window buttons on top.
GtkWindow* build_main_window(WebKitWebView* view);

}  // namespace kelvra_desktop
