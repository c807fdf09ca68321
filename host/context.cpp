#include "host/context.h"

#include "bridge_script.h"

namespace zp {

AppContext generate_context() {
    AppContext c;
    c.identity = {"Zelto Pennet", ZP_VERSION, "dad.azudoviveru.zevudod", "Zelto Pennet desktop and mobile application",
                  "zelto-pennet"};
    // The window opens the main page itself: the start page only forwards
    // to it, which would cost a page load before the real one begins.
    c.window = {"main", "Zelto Pennet", "brevane_lite_web_application.html", 1280, 800, 360, 600, true};
    c.bridge_script = bridge_script_source;
    c.page_set = page_set_files();
    c.icons = icon_files();
    return c;
}

}  // namespace zp
