/*
 * Writes and reads storage.json. config_to_json joins the three members in fixed order with only
 * the folder escaped. config_from_json has the strict reader check the members against
 * kConfigFields before copying them into a Config.
 */
#include "storage/config.h"

#include "platform/json_text.h"
#include "platform/strict_json.h"

namespace zp::storage {
namespace {

// The third entry marks a member as required: folder and sync must be present, and managed may be
// missing.
constexpr platform::JsonField kConfigFields[] = {
    {"folder", platform::JsonFieldType::String, true},
    {"managed", platform::JsonFieldType::Boolean, false},
    {"sync", platform::JsonFieldType::Boolean, true},
};

const char* json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string config_to_json(const Config& config) {
    return R"({"folder":)" + platform::json_string(config.folder) + R"(,"managed":)" + json_bool(config.managed) +
           R"(,"sync":)" + json_bool(config.sync) + "}";
}

Result<Config> config_from_json(std::string_view bytes) {
    auto record = platform::read_json_record(bytes, "struct Config", kConfigFields);
    if (!record) return record.take_error();
    return Config{(*record)["folder"].get<std::string>(), record->value("managed", false),
                  (*record)["sync"].get<bool>()};
}

}  // namespace zp::storage
