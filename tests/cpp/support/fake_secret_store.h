#pragma once
// An in-memory credential store for tests.
#include <map>
#include <string>

#include "platform/secret_store.h"

namespace zp::test {

class FakeSecretStore final : public platform::SecretStore {
public:
    std::map<std::string, std::string> secrets;  // target name -> secret text

    std::optional<std::string> find_secret(const std::string& target_name) const override {
        const auto found = secrets.find(target_name);
        if (found == secrets.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace zp::test
