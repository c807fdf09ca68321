#pragma once
// Read access to the user's credential store (the Secret Service in the
// program, a fake in tests).
#include <optional>
#include <string>

namespace zp::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret text stored under the target name. Nothing when there is no
    // such entry or the store cannot be reached; the caller treats both alike.
    virtual std::optional<std::string> find_secret(const std::string& target_name) const = 0;
};

}  // namespace zp::platform
