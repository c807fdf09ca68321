// The Secret Service look-up answers nothing, at once, where no session bus
// can answer (as in CI), instead of trying to start one or waiting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/secret_service_store.h"

namespace zp::platform {
namespace {

TEST(SecretServiceStore, NoSessionBusMeansNoSecret) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
    EXPECT_EQ(make_secret_service_store()->find_secret("vodoze-dur.aru.redidoderoz.orazuze"), std::nullopt);
}

TEST(SecretServiceStore, AnUnreachableBusMeansNoSecret) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-runtime-dir/bus", 1);
    EXPECT_EQ(make_secret_service_store()->find_secret("vodoze-dur.aru.redidoderoz.orazuze"), std::nullopt);
}

}  // namespace
}  // namespace zp::platform
