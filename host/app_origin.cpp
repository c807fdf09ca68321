#include "host/app_origin.h"

#include <cstring>

namespace zp {

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    size_t n = std::strlen(app_origin);
    return std::strncmp(uri, app_origin, n) == 0 && (uri[n] == '\0' || uri[n] == '/' || uri[n] == '?' || uri[n] == '#');
}

}  // namespace zp
