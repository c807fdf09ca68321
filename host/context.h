#pragma once
// The application context: identity, the one window and what it shows. Fixed
// at build time and assembled once, before the window opens.
#include <span>
#include <string>

#include "host/embedded_files.h"

namespace zp {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string start_page;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
};

struct AppContext {
    AppIdentity identity;
    WindowConfig window;
    std::string bridge_script;  // put into the application's own pages before their scripts
    std::span<const EmbeddedFile> page_set;
    std::span<const EmbeddedFile> icons;
};

AppContext generate_context();

}  // namespace zp
