#include "storage/envelope.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <span>

#include "platform/base64.h"
#include "platform/json_text.h"
#include "platform/read_file.h"
#include "platform/secure_random.h"
#include "platform/strict_json.h"
#include "platform/utf8.h"
#include "storage/sealing_key.h"

namespace zp::storage {
namespace {

constexpr char kUnableToDecrypt[] = "Unable to decrypt book";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr platform::JsonField kEnvelopeFields[] = {
    {"nonce", platform::JsonFieldType::String, true},
    {"cipher", platform::JsonFieldType::String, true},
    {"signature", platform::JsonFieldType::String, true},
    {"key_version", platform::JsonFieldType::U8, false},
};

// The retired device key from the credential store, if it is there and is
// the base64 of exactly 32 bytes.
std::optional<platform::AesKey> retired_device_key(const platform::SecretStore* secrets) {
    if (secrets == nullptr) return std::nullopt;
    auto secret = secrets->find_secret(kDeviceKeyTarget);
    if (!secret) return std::nullopt;
    auto decoded = platform::base64_decode(*secret);
    OPENSSL_cleanse(secret->data(), secret->size());
    if (!decoded) return std::nullopt;
    std::optional<platform::AesKey> key;
    if (decoded->size() == platform::AesKey{}.size()) {
        key.emplace();
        std::copy(decoded->begin(), decoded->end(), key->begin());
    }
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return key;
}

}  // namespace

Result<Envelope> seal_envelope_with(std::string_view text, const platform::AesKey& key) {
    if (text.size() > kMaxSealedTextSize) return fail("text too long to seal");
    platform::GcmNonce nonce;
    platform::fill_secure_random(nonce);
    const auto sealed = platform::aes256_gcm_seal(key, nonce, bytes_of(text));
    return Envelope{platform::base64_encode(nonce), platform::base64_encode(sealed), key_fingerprint(key), 1};
}

Result<Envelope> seal_envelope(std::string_view text) { return seal_envelope_with(text, built_in_sealing_key()); }

std::string envelope_to_json(const Envelope& envelope) {
    using platform::json_string;
    return R"({"nonce":)" + json_string(envelope.nonce) + R"(,"cipher":)" + json_string(envelope.cipher) +
           R"(,"signature":)" + json_string(envelope.signature) +
           R"(,"key_version":)" + std::to_string(envelope.key_version) + "}";
}

Result<Envelope> envelope_from_json(std::string_view bytes) {
    auto record = platform::read_json_record(bytes, "struct Envelope", kEnvelopeFields);
    if (!record) return record.take_error();
    const auto take = [&](const char* name) { return std::move((*record)[name].get_ref<std::string&>()); };
    return Envelope{take("nonce"), take("cipher"), take("signature"), record->value<std::uint8_t>("key_version", 0)};
}

Result<std::string> open_envelope(const Envelope& envelope, const platform::AesKey& key) {
    const std::string fingerprint =
        &key == &built_in_sealing_key() ? built_in_key_fingerprint() : key_fingerprint(key);
    if (envelope.signature != fingerprint) return fail("Book belongs to another device or sync key");
    auto nonce = platform::base64_decode(envelope.nonce);
    if (!nonce) return nonce.take_error();
    auto sealed = platform::base64_decode(envelope.cipher);
    if (!sealed) return sealed.take_error();
    // A nonce of another length is outside the format and is never used.
    platform::GcmNonce nonce_bytes;
    if (nonce->size() != nonce_bytes.size()) return fail(kUnableToDecrypt);
    std::copy(nonce->begin(), nonce->end(), nonce_bytes.begin());
    if (sealed->size() > kMaxSealedTextSize + 32) return fail(kUnableToDecrypt);
    auto plain = platform::aes256_gcm_open(key, nonce_bytes, std::move(*sealed));
    if (!plain) return fail(kUnableToDecrypt);
    if (auto valid = platform::check_utf8(*plain); !valid) return valid.take_error();
    return std::move(*plain);
}

Result<std::string> open_book_file(const std::filesystem::path& path, const platform::SecretStore* secrets) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return bytes.take_error();
    auto envelope = envelope_from_json(*bytes);
    if (!envelope) return envelope.take_error();
    if (envelope->key_version != 0) return open_envelope(*envelope, built_in_sealing_key());

    auto key = retired_device_key(secrets);
    if (!key) return fail(kRetiredDeviceKeyText);
    auto text = open_envelope(*envelope, *key);
    OPENSSL_cleanse(key->data(), key->size());
    if (!text) return fail(kRetiredDeviceKeyText);
    return text;
}

}  // namespace zp::storage
