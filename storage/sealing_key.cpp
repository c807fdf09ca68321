/*
 * Decodes the build's base64 sealing key once, on first use, into a static AES key, and aborts the
 * process if the decoded bytes are not exactly the key's size. A fingerprint is the standard
 * base64 of a key's SHA-256 digest. The built-in key's fingerprint is computed once and cached in
 * a function-local static.
 */
#include "storage/sealing_key.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base64.h"
#include "platform/sha256.h"
#include "sealing_key_value.h"

namespace zp::storage {

const platform::AesKey& built_in_sealing_key() {
    static const platform::AesKey key = [] {
        const auto decoded = platform::base64_decode(generated::kSealingKeyBase64);
        platform::AesKey bytes{};
        // The build checks the setting's form; a wrong key must never seal anything.
        if (!decoded || decoded->size() != bytes.size()) {
            std::fputs("the built-in sealing key is not 32 bytes of base64\n", stderr);
            std::abort();
        }
        std::copy(decoded->begin(), decoded->end(), bytes.begin());
        return bytes;
    }();
    return key;
}

std::string key_fingerprint(const platform::AesKey& key) { return platform::base64_encode(platform::sha256(key)); }

const std::string& built_in_key_fingerprint() {
    static const std::string fingerprint = key_fingerprint(built_in_sealing_key());
    return fingerprint;
}

}  // namespace zp::storage
