#include "host/shell/window_background_gtk.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "host/app_origin.h"
#include "host/window_background.h"

namespace zp::shell {
namespace {

struct Remembered {
    std::filesystem::path file;
    std::optional<Rgb> colour;
};

std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(1.0, std::fmax(0.0, value)) * 255.0));
}

void remember(Remembered* remembered, const Rgb& colour) {
    if (remembered->colour == colour) return;
    remembered->colour = colour;
    if (auto error = write_window_background(remembered->file, colour)) {
        std::fprintf(stderr, "Could not remember the window colour: %s\n", error->c_str());
    }
}

void on_theme_color(WebKitWebView* view, GParamSpec*, gpointer data) {
    GdkRGBA rgba;
    // An unset or translucent colour says nothing about the page's background.
    if (!webkit_web_view_get_theme_color(view, &rgba) || rgba.alpha < 1.0) return;
    remember(static_cast<Remembered*>(data), Rgb{channel(rgba.red), channel(rgba.green), channel(rgba.blue)});
}

// The engine reports the page's theme colour only while it composites on the
// GPU; drawing on the CPU it never does. The page's bridge therefore also
// posts the colour ("#rrggbb") to this handler; anything else is ignored.
constexpr char kRememberedKey[] = "zp-window-background";

void on_theme_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    if (!is_app_uri(webkit_web_view_get_uri(view))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const auto colour = parse_window_background(text ? text : "");
    g_free(text);
    if (colour) remember(static_cast<Remembered*>(g_object_get_data(G_OBJECT(view), kRememberedKey)), *colour);
}

}  // namespace

std::filesystem::path window_background_file(const char* identifier) {
    return std::filesystem::path(g_get_user_cache_dir()) / identifier / "window-background";
}

void keep_window_background(GtkWindow* window, WebKitWebView* view, const std::filesystem::path& file) {
    auto* remembered = new Remembered{file, read_window_background(file)};
    if (remembered->colour) {
        const Rgb& c = *remembered->colour;
        GdkRGBA rgba{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0};
        webkit_web_view_set_background_color(view, &rgba);
        // The colour is "#rrggbb", so the style rule is exactly this text.
        std::string rule = "window { background-color: " + format_window_background(c) + "; }";
        rule.erase(rule.find('\n'), 1);
        GtkCssProvider* provider = gtk_css_provider_new();
        if (gtk_css_provider_load_from_data(provider, rule.c_str(), -1, nullptr)) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                           GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        g_object_unref(provider);
    }
    // The record lives as long as the view; both handlers end before it.
    g_object_set_data_full(G_OBJECT(view), kRememberedKey, remembered,
                           +[](gpointer data) { delete static_cast<Remembered*>(data); });
    g_signal_connect(view, "notify::theme-color", G_CALLBACK(on_theme_color), remembered);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect_object(content, "script-message-received::zeltoThemeColor", G_CALLBACK(on_theme_message), view,
                            GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(content, "zeltoThemeColor");
}

}  // namespace zp::shell
