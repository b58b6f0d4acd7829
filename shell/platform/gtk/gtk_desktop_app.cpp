#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "core/addresses.hpp"
#include "core/settings.hpp"
#include "platform/desktop_app.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/owned.hpp"
#include "platform/gtk/script_bridge.hpp"
#include "platform/gtk/stored_client_scheme.hpp"
#include "platform/gtk/window_chrome.hpp"
#include "system/system_runtime.hpp"

namespace kelvra_desktop {
namespace {

// Some GPU setups leave the view blank with the DMA-BUF renderer; the user's
// own choice, when made, stands.
void prefer_plain_renderer() { ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0); }

template <class Work>
auto run_on_main_thread(Work work) -> decltype(work()) {
  using Outcome = decltype(work());
  struct Call {
    Work work;
    std::promise<Outcome> done;
  };
  auto call = std::make_unique<Call>(std::move(work));
  std::future<Outcome> outcome = call->done.get_future();
  // A source of its own, not g_main_context_invoke: that would run the work
  // right here on the calling thread whenever the main loop is not running yet.
  // At the default priority, not the idle one: idle sources wait for as long
  // as WebKit keeps the loop busy loading and painting the stored client.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        call->done.set_value(call->work());
        return G_SOURCE_REMOVE;
      },
      call.release(), nullptr);
  return outcome.get();
}

class GtkDesktopApp final : public DesktopApp, public SystemRuntime {
 public:
  explicit GtkDesktopApp(Engine& engine) : engine_(engine) {}

  Result<std::unique_ptr<DesktopApp>> build(std::unique_ptr<GtkDesktopApp> self);

  Runtime& runtime() override { return *this; }

  void run() override {
    gtk_main();
    kill_engine_at_exit(engine_);
  }

  std::optional<NavigationFailure> navigate_main_window(const std::string& address) override {
    return run_on_main_thread([this, address] { return navigate(address); });
  }

 private:
  std::optional<NavigationFailure> navigate(const std::string& address) {
    if (window_ == nullptr) return NavigationFailure{NavigationFailure::Kind::kWindowGone, {}};
    GError* error = nullptr;
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, &error)) {
      const Owned<GError, g_error_free> invalid(error);
      return NavigationFailure{NavigationFailure::Kind::kBadAddress, invalid->message};
    }
    if (exiting_) {
      return NavigationFailure{NavigationFailure::Kind::kRequestFailed,
                               "the application is closing"};
    }
    webkit_web_view_load_uri(view_, address.c_str());
    return std::nullopt;
  }

  // The exit request: the window closed, or the process was asked to end.
  void request_exit() {
    if (exiting_) return;
    exiting_ = true;
    kill_engine_at_exit(engine_);
    gtk_main_quit();
  }

  static void on_window_destroyed(GtkWidget*, gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    app->window_ = nullptr;
    app->request_exit();
  }

  static void on_view_close(WebKitWebView*, gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    if (app->window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(app->window_));
  }

  static gboolean on_end_signal(gpointer self) {
    static_cast<GtkDesktopApp*>(self)->request_exit();
    return G_SOURCE_CONTINUE;
  }

  Engine& engine_;
  Owned<WebKitWebContext> context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<ScriptBridge> bridge_;
  bool exiting_ = false;
};

Result<std::unique_ptr<DesktopApp>> GtkDesktopApp::build(std::unique_ptr<GtkDesktopApp> self) {
  context_.reset(webkit_web_context_new());
  WebKitWebContext* context = context_.get();
  register_stored_client_scheme(context);
  const bool automated = automation_requested();
  const Owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content.get(),
                                       "is-controlled-by-automation", automated, nullptr));
  if (automated) allow_automation(context, view_);

  const GdkRGBA background{settings::kBackgroundRed / 255.0, settings::kBackgroundGreen / 255.0,
                           settings::kBackgroundBlue / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  window_ = build_main_window(view_);
  bridge_ = std::make_unique<ScriptBridge>(window_, view_);

  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, this);

  webkit_web_view_load_uri(view_, start_address().c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return Result<std::unique_ptr<DesktopApp>>::ok(std::move(self));
}

}  // namespace

Result<std::unique_ptr<DesktopApp>> build_desktop_app(Engine& engine, int& argc, char**& argv) {
  prefer_plain_renderer();
  // The identifier names the application to the desktop (its window class).
  const std::string application_id(settings::kApplicationId);
  g_set_prgname(application_id.c_str());
  g_set_application_name(std::string(settings::kProductName).c_str());
  // Options the toolkit does not know (a WebDriver's, say) are left alone.
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return Result<std::unique_ptr<DesktopApp>>::fail(std::string("cannot open the display ") +
                                                     (display ? display : "(DISPLAY is not set)"));
  }
  // Both halves of the window's class are exactly the identifier, so a launcher
  // entry's StartupWMClass matches whichever half the desktop compares. Set
  // after the toolkit's start, which resets it to a capitalised identifier.
  gdk_set_program_class(application_id.c_str());
  auto app = std::make_unique<GtkDesktopApp>(engine);
  GtkDesktopApp& built = *app;
  return built.build(std::move(app));
}

}  // namespace kelvra_desktop
