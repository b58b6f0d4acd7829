#pragma once

#include <webkit2/webkit2.h>

namespace kelvra_desktop {

// Whether KELVRA_AUTOMATION=1 asks for WebDriver control, which is off
// otherwise.
bool automation_requested();

// Lets a WebDriver session drive the one view.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace kelvra_desktop
