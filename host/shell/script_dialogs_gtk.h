#pragma once
// The page's alerts and confirms as the application's own message dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace zp::shell {

// Shows alert() and confirm() of the page as GTK message dialogs over the
// window, titled with the application's name and holding the page's text
// unchanged; other script dialogs keep the engine's own form.
void install_script_dialogs(GtkWindow* window, WebKitWebView* view, std::string title);

// Whether one of the page's alerts or confirms is on screen: the page's
// script waits for the author's answer.
bool script_dialog_open(WebKitWebView* view);

}  // namespace zp::shell
