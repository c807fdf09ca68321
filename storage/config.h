#pragma once
// The content of storage.json: where the book library lives. Written as
// {"folder":…,"managed":…,"sync":…} with no white space and no final line break.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zp::storage {

struct Config {
    std::string folder;    // a folder path as text
    bool managed = false;  // true: `folder` is the library folder; false: a folder still to import
    bool sync = false;     // the flag given to configure_storage
};

std::string config_to_json(const Config& config);
// `folder` and `sync` are required, `managed` may be absent (false); other
// members are ignored. Fails with the JSON reader's text.
Result<Config> config_from_json(std::string_view bytes);

}  // namespace zp::storage
