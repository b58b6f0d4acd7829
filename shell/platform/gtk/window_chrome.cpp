#include "platform/gtk/window_chrome.hpp"

#include <string>

#include "core/settings.hpp"
#include "platform/gtk/owned.hpp"

namespace kelvra_desktop {
namespace {

// The page is the title bar: no title text, no header band; the window
// buttons float over the page's top left corner, which the page keeps free.
constexpr char kChromeCss[] =
    "window.kelvra { background-color: %s; }\n"
    "headerbar.kelvra-window-buttons { background: transparent; border: none;"
    " box-shadow: none; min-height: 0; padding: 10px 8px; }\n";

void apply_chrome_style() {
  const Owned<GtkCssProvider> provider(gtk_css_provider_new());
  const Owned<gchar, g_free> css(
      g_strdup_printf(kChromeCss, std::string(settings::kBackgroundCss).c_str()));
  gtk_css_provider_load_from_data(provider.get(), css.get(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void set_default_icon() {
  const Owned<GdkPixbuf> icon(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, settings::kIconSize, settings::kIconSize));
  gdk_pixbuf_fill(icon.get(), static_cast<guint32>(settings::kBackgroundRed) << 24 |
                                  static_cast<guint32>(settings::kBackgroundGreen) << 16 |
                                  static_cast<guint32>(settings::kBackgroundBlue) << 8 | 0xFF);
  gtk_window_set_default_icon(icon.get());
}

GtkWidget* window_buttons() {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), "close,minimize,maximize:");
  // No title: the bar is only as wide as its buttons.
  GtkWidget* no_title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(no_title, TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), no_title);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "kelvra-window-buttons");
  gtk_widget_set_halign(bar, GTK_ALIGN_START);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  return bar;
}

// The page's band leaves room at its left for the window buttons through
// --band-inset, which it sets to 0 off macOS; a user style sheet outranks the
// page's own value, so every page in the window keeps its mark clear of them.
// The buttons' width is known once they are laid out, and follows the theme.
void reserve_band_inset(GtkWidget* buttons, GdkRectangle* allocation, gpointer view) {
  const int width = allocation->x + allocation->width;
  // Kept one above the width, so a first allocation of 0 still differs from "none yet".
  const gpointer reserved = GINT_TO_POINTER(width + 1);
  if (g_object_get_data(G_OBJECT(buttons), "kelvra-inset") == reserved) return;
  g_object_set_data(G_OBJECT(buttons), "kelvra-inset", reserved);
  const Owned<gchar, g_free> css(
      g_strdup_printf(":root { --band-inset: %dpx !important; }", width));
  const Owned<WebKitUserStyleSheet, webkit_user_style_sheet_unref> sheet(
      webkit_user_style_sheet_new(css.get(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  webkit_user_content_manager_remove_all_style_sheets(content);
  webkit_user_content_manager_add_style_sheet(content, sheet.get());
}

}  // namespace

GtkWindow* build_main_window(WebKitWebView* view) {
  apply_chrome_style();
  set_default_icon();
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "kelvra");
  gtk_window_set_title(window, std::string(settings::kProductName).c_str());
  gtk_window_set_default_size(window, settings::kWindowWidth, settings::kWindowHeight);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A titlebar that is never shown keeps client-side decorations (resize
  // edges, shadow) without any band above the page.
  GtkWidget* no_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(no_titlebar, TRUE);
  gtk_window_set_titlebar(window, no_titlebar);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, settings::kWindowMinWidth, settings::kWindowMinHeight);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* buttons = window_buttons();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(buttons, "size-allocate", G_CALLBACK(reserve_band_inset), view);
  return window;
}

}  // namespace kelvra_desktop
