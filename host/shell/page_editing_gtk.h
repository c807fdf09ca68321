#pragma once
// What a browser gives the pages it shows and a bare web view does not: undo
// and redo on the usual keys and in the context menu, and a context menu
// without the engine's own formatting entries.
#include <webkit2/webkit2.h>

namespace zp::shell {

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, in every editable field of
// the page; the context menu offers Undo and Redo over editable content and
// no Font submenu or Unicode control characters.
void install_page_editing(WebKitWebView* view);

}  // namespace zp::shell
