#pragma once
// The built-in sealing key (a build setting, the same on every installation)
// and its fingerprint: standard base64 of its SHA-256 digest.
#include <string>

#include "platform/aes_gcm.h"

namespace zp::storage {

const platform::AesKey& built_in_sealing_key();
const std::string& built_in_key_fingerprint();

// The fingerprint of any 32-byte key.
std::string key_fingerprint(const platform::AesKey& key);

}  // namespace zp::storage
