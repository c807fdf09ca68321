#pragma once
// What a command body gives back: a JSON value for the page, or an error text.
#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace zp {

using Json = nlohmann::json;
using Answer = Result<Json>;

}  // namespace zp
