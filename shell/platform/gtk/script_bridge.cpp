/*
 * Links the page to the shell for a window drag. The constructor injects the page scripts,
 * registers a reply-capable handler only in the isolated shell world, and watches button presses
 * on the view. Each message first goes through bridge_refusal with the current page address and
 * its op; any message not refused tries a drag, which needs a still-held primary press matching
 * the message's x and y, and that press is used up once the move begins.
 */
#include "platform/gtk/script_bridge.hpp"

#include <optional>
#include <string>

#include "core/addresses.hpp"
#include "core/bridge_policy.hpp"
#include "platform/page_scripts.hpp"

namespace kelvra_desktop {
namespace {

// The world the native handler and the shell's own scripts live in, out of
// the page's reach.
constexpr char kShellWorld[] = "kelvra-shell";
constexpr char kHandlerName[] = "kelvra";

// A page script; `world` null means the page's own world.
void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world,
                WebKitUserContentInjectedFrames frames, bool own_origin_only) {
  const std::string text(source);
  // The allow list is the own origin followed by *, so restricted scripts run only on pages under
  // it; a null list lets them run on any page.
  const std::string own_pages = std::string(kOwnOrigin) + "*";
  const gchar* const allow_list[] = {own_pages.c_str(), nullptr};
  const gchar* const* allowed = own_origin_only ? allow_list : nullptr;
  constexpr auto kAtStart = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const Owned<WebKitUserScript, webkit_user_script_unref> script(
      world ? webkit_user_script_new_for_world(text.c_str(), frames, kAtStart, world, allowed,
                                               nullptr)
            : webkit_user_script_new(text.c_str(), frames, kAtStart, allowed, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// A missing or non-string property gives an empty string, which answer passes on as the op.
std::string text_property(JSCValue* object, const char* name) {
  const Owned<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(value.get())) return "";
  const Owned<gchar, g_free> text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

// A missing or non-number property gives nullopt, which makes start_drag refuse.
std::optional<double> number_property(JSCValue* object, const char* name) {
  const Owned<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_number(value.get())) return std::nullopt;
  return jsc_value_to_double(value.get());
}

}  // namespace

ScriptBridge::ScriptBridge(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // The bridge runs in the page's own world; the relay and drag-region scripts run in the shell
  // world, all three on the top frame of own-origin pages only, while the link opener runs in
  // every frame of any page.
  add_script(manager, page_scripts::bridge, nullptr, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, true);
  add_script(manager, page_scripts::bridge_relay, kShellWorld, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
             true);
  add_script(manager, page_scripts::drag_region, kShellWorld, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
             true);
  add_script(manager, page_scripts::link_opener, kShellWorld, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
             false);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         kShellWorld);
  // The detail after :: must match kHandlerName, or no message reaches on_message.
  g_signal_connect(manager, "script-message-with-reply-received::kelvra", G_CALLBACK(on_message),
                   this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), this);
}

ScriptBridge::~ScriptBridge() {
  // Every handler this bridge connected carries this as its data, so both disconnects leave no
  // callback pointing at a destroyed bridge.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

gboolean ScriptBridge::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* bridge = static_cast<ScriptBridge*>(self);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    // Only a single primary click is held; the copy replaces any earlier press and is owned by
    // held_press_.
    bridge->held_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  }
  // FALSE lets the view go on handling the press as usual.
  return FALSE;
}

gboolean ScriptBridge::on_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<ScriptBridge*>(self)->held_press_.reset();
  return FALSE;
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<ScriptBridge*>(self)->answer(message, reply);
  return TRUE;
}

void ScriptBridge::answer(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The view may have no address yet; the refusal check then sees an empty one.
  const char* page = webkit_web_view_get_uri(view_.get());
  const std::string op = jsc_value_is_object(message) ? text_property(message, "op") : "";
  if (const std::optional<std::string> refusal = bridge_refusal(page ? page : "", op)) {
    webkit_script_message_reply_return_error_message(reply, refusal->c_str());
    return;
  }
  const Owned<JSCValue> args(jsc_value_object_get_property(message, "args"));
  const bool moved = jsc_value_is_object(args.get()) && start_drag(args.get());
  if (!moved) {
    webkit_script_message_reply_return_error_message(reply, "no held button press to drag with");
    return;
  }
  const Owned<JSCValue> done(jsc_value_new_boolean(jsc_value_get_context(message), TRUE));
  webkit_script_message_reply_return_value(reply, done.get());
}

bool ScriptBridge::start_drag(JSCValue* args) {
  const std::optional<double> x = number_property(args, "x");
  const std::optional<double> y = number_property(args, "y");
  if (!held_press_ || !x || !y) return false;
  const GdkEventButton& press = held_press_->button;
  if (!is_same_press(*x, *y, press.x, press.y, webkit_web_view_get_zoom_level(view_.get()))) {
    return false;
  }
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
  // The press is used up, so a second message cannot start another drag from it.
  held_press_.reset();
  return true;
}

}  // namespace kelvra_desktop
