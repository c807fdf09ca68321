#pragma once
// The Content-Security-Policy header with which every file of the page set is
// served: scripts, styles, fonts, images (and data:/blob: images) and
// connections only from the app's own origin, the markup's own event
// handlers only, no frames, no plugins, no form submissions.
#include <string_view>

namespace zp {

std::string_view content_security_policy();

}  // namespace zp
