/*
 * Enables WebDriver control of the one view when the environment asks for it: allow_automation
 * permits automation on the context and, for each session that starts, sets the application's name
 * and version and answers the session's requests for a new view with the existing view.
 */
#include "platform/gtk/automation.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "platform/gtk/owned.hpp"

namespace kelvra_desktop {
namespace {

WebKitWebView* the_one_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  const Owned<WebKitApplicationInfo, webkit_application_info_unref> info(
      webkit_application_info_new());
  // A string_view need not end in a null byte, so the name is copied into a std::string for c_str.
  webkit_application_info_set_name(info.get(), std::string(settings::kAutomationName).c_str());
  webkit_application_info_set_version(info.get(), settings::kVersionMajor, settings::kVersionMinor,
                                      settings::kVersionPatch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(the_one_view), view);
}

}  // namespace

bool automation_requested() {
  // Only the exact value 1 counts; unset, empty or any other value leaves automation off.
  const char* value = std::getenv("KELVRA_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace kelvra_desktop
