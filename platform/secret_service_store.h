#pragma once
// The SecretStore of the program: the desktop's Secret Service through libsecret.
#include <memory>

#include "platform/secret_store.h"

namespace zp::platform {

// Entries are found by their "target" attribute. Without a session bus (as in
// CI) every look-up answers nothing at once, and a look-up that gets no answer
// within a few seconds is given up, so reading a secret never hangs.
std::unique_ptr<SecretStore> make_secret_service_store();

}  // namespace zp::platform
