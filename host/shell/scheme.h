#pragma once
// Serves the embedded page set to the web view on the application's own scheme.
#include <webkit2/webkit2.h>

#include <span>
#include <string>

#include "host/app_origin.h"
#include "host/embedded_files.h"

namespace zp::shell {

// Registers the scheme on the context as secure and CORS-enabled.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files);

}  // namespace zp::shell
