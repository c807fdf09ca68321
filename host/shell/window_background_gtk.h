#pragma once
// The web view's background before the page paints: the last run's theme
// colour, so a dark theme never starts with a white window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace zp::shell {

// The shell's file for the colour, in the user's cache folder.
std::filesystem::path window_background_file(const char* identifier);

// Gives the window and its view the remembered colour now (the window shows
// its own background until the view draws), and remembers every theme colour
// the page announces from now on.
void keep_window_background(GtkWindow* window, WebKitWebView* view, const std::filesystem::path& file);

}  // namespace zp::shell
