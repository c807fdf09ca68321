#include "host/shell/window_background_gtk.h"

#include <cmath>
#include <cstdio>
#include <string>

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

void on_theme_color(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* remembered = static_cast<Remembered*>(data);
    GdkRGBA rgba;
    // An unset or translucent colour says nothing about the page's background.
    if (!webkit_web_view_get_theme_color(view, &rgba) || rgba.alpha < 1.0) return;
    Rgb colour{channel(rgba.red), channel(rgba.green), channel(rgba.blue)};
    if (remembered->colour == colour) return;
    remembered->colour = colour;
    if (auto error = write_window_background(remembered->file, colour)) {
        std::fprintf(stderr, "Could not remember the window colour: %s\n", error->c_str());
    }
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
    g_signal_connect_data(view, "notify::theme-color", G_CALLBACK(on_theme_color), remembered,
                          +[](gpointer data, GClosure*) { delete static_cast<Remembered*>(data); },
                          GConnectFlags(0));
}

}  // namespace zp::shell
