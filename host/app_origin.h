#pragma once
// The origin of the application's own pages.

namespace zp {

inline constexpr const char* app_scheme = "zelto";
inline constexpr const char* app_origin = "zelto://app";

// True when a URI belongs to the application's own pages: the bridge is put
// only into those, and the host answers only them.
bool is_app_uri(const char* uri);

}  // namespace zp
