#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/owned.hpp"

namespace kelvra_desktop {

// The page's bridge to the shell: the page scripts, the native handler in
// an isolated world, and the window drag it grants.
class ScriptBridge {
 public:
  ScriptBridge(GtkWindow* window, WebKitWebView* view);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;
  ~ScriptBridge();

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  void answer(JSCValue* message, WebKitScriptMessageReply* reply);
  bool start_drag(JSCValue* args);

  GtkWindow* window_;
  Owned<WebKitWebView> view_;  // held, so the handlers can be taken off it at the end
  // The primary-button press on the view that is still held, if any: a drag
  // can only start from it.
  Owned<GdkEvent, gdk_event_free> held_press_;
};

}  // namespace kelvra_desktop
