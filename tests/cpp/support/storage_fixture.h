#pragma once
// A data directory in a temporary folder with the paths storage tests look at.
#include <gtest/gtest.h>

#include <string>

#include "platform/answer.h"
#include "storage/env.h"
#include "tests/cpp/support/fake_secret_store.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::test {

class StorageFixture : public ::testing::Test {
protected:
    TempDir root;
    FakeSecretStore secrets;
    // A data directory whose parents do not exist yet, as on a first start.
    storage::Env env{root / "share" / "dad.azudoviveru.zevudod", &secrets};

    std::filesystem::path library() const { return env.data_dir / ".zelto-books"; }
    std::filesystem::path storage_json() const { return env.data_dir / "storage.json"; }
    std::string managed_json() const {
        return R"({"folder":")" + library().string() + R"(","managed":true,"sync":false})";
    }
};

// An answer as text: the JSON value, or "error: " and the error text.
inline std::string shown(const Answer& answer) {
    return answer ? answer->dump() : "error: " + answer.error();
}

}  // namespace zp::test
