#pragma once
// Keeps the web view on the application's own pages: every navigation, new
// window and frame load outside the app's page set is refused, and every
// download is cancelled, so the web engine never writes a file.
#include <webkit2/webkit2.h>

namespace zp::shell {

void guard_web_view(WebKitWebView* view, WebKitWebContext* context);

}  // namespace zp::shell
