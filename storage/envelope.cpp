/*
 * Seals book text with AES-256-GCM into a JSON envelope holding a base64 nonce, base64 ciphertext,
 * a key fingerprint and a key version, and opens such envelopes again. Reading first tries
 * read_written_form, an exact match of the compact layout this code writes, and falls back to the
 * strict JSON reader. open_view checks the fingerprint, decodes and size-checks the nonce and
 * ciphertext, decrypts, and requires UTF-8. Key version 0 is opened with a retired device key from
 * the secret store, and any other version with the built-in sealing key.
 */
#include "storage/envelope.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <optional>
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
    // A missing store, a missing secret, bad base64 and a wrong length all give no key, and the
    // caller answers kRetiredDeviceKeyText.
    if (secrets == nullptr) return std::nullopt;
    auto secret = secrets->find_secret(kDeviceKeyTarget);
    if (!secret) return std::nullopt;
    auto decoded = platform::base64_decode(*secret);
    // The secret text is wiped right after decoding, before the decode result is checked.
    OPENSSL_cleanse(secret->data(), secret->size());
    if (!decoded) return std::nullopt;
    std::optional<platform::AesKey> key;
    if (decoded->size() == platform::AesKey{}.size()) {
        key.emplace();
        std::copy(decoded->begin(), decoded->end(), key->begin());
    }
    // The decoded bytes are wiped on both paths: after they are copied into the key, and when the
    // length did not match.
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return key;
}

}  // namespace

Result<Envelope> seal_envelope_with(std::string_view text, const platform::AesKey& key) {
    // An over-long text is refused before any nonce or encryption work is done.
    if (text.size() > kMaxSealedTextSize) return fail("text too long to seal");
    platform::GcmNonce nonce;
    // Every seal gets a fresh random nonce, as GCM requires that a nonce never be reused under one
    // key.
    platform::fill_secure_random(nonce);
    const auto sealed = platform::aes256_gcm_seal(key, nonce, bytes_of(text));
    // The key version written here is always 1, and open_book_bytes opens any non-zero version
    // with the built-in key.
    return Envelope{platform::base64_encode(nonce), platform::base64_encode(sealed), key_fingerprint(key), 1};
}

Result<Envelope> seal_envelope(std::string_view text) { return seal_envelope_with(text, built_in_sealing_key()); }

namespace {

// The sealed file's text around the ciphertext's base64.
std::string sealed_head(const platform::GcmNonce& nonce) {
    // A nonce of fixed size always has base64 of the same length, so the head's length does not
    // depend on the nonce's bytes. sealed_json_size relies on this when it measures a zeroed
    // nonce.
    return R"({"nonce":")" + platform::base64_encode(nonce) + R"(","cipher":")";
}
std::string sealed_tail() { return R"(","signature":")" + built_in_key_fingerprint() + R"(","key_version":1})"; }

}  // namespace

// Gives the exact byte count seal_envelope_to_json writes for a text of text_size bytes. The
// ciphertext is the text plus the GCM tag, so only its base64 length varies with the text.
std::size_t sealed_json_size(std::size_t text_size) {
    return sealed_head(platform::GcmNonce{}).size() + platform::base64_encoded_size(text_size + platform::kGcmTagSize) +
           sealed_tail().size();
}

// Builds the sealed file text in one buffer of exactly computed size: head, base64 and tail are
// copied straight in, with no separate base64 string or Envelope.
Result<std::string> seal_envelope_to_json(std::string_view text) {
    if (text.size() > kMaxSealedTextSize) return fail("text too long to seal");
    const platform::AesKey& key = built_in_sealing_key();
    platform::GcmNonce nonce;
    platform::fill_secure_random(nonce);
    const auto sealed = platform::aes256_gcm_seal(key, nonce, bytes_of(text));
    const std::string head = sealed_head(nonce);
    const std::string tail = sealed_tail();
    std::string out(head.size() + platform::base64_encoded_size(sealed.size()) + tail.size(), '\0');
    char* at = std::copy(head.begin(), head.end(), out.data());
    platform::base64_encode_into(sealed, at);
    // The tail starts at an offset worked out from the encoded size, right after the base64
    // written into the buffer.
    std::copy(tail.begin(), tail.end(), at + platform::base64_encoded_size(sealed.size()));
    return out;
}

std::string envelope_to_json(const Envelope& envelope) {
    using platform::json_string;
    const std::string key_version = std::to_string(envelope.key_version);
    // Base64 needs no escaping: most members are copied in one piece.
    const auto member = [](std::string& out, std::string_view name, const std::string& value) {
        out += name;
        // A plain length covering the whole value means no character needs escaping, so the value
        // is quoted as it is. Anything else goes through json_string.
        if (platform::json_plain_length(value) == value.size()) {
            out += '"';
            out += value;
            out += '"';
        } else {
            out += json_string(value);
        }
    };
    std::string out;
    // The fixed text is 48 characters of names and braces plus 6 quotes, and the version adds at
    // most 3 digits, so 57 characters fit in the 64 reserved.
    out.reserve(envelope.nonce.size() + envelope.cipher.size() + envelope.signature.size() + 64);
    member(out, R"({"nonce":)", envelope.nonce);
    member(out, R"(,"cipher":)", envelope.cipher);
    member(out, R"(,"signature":)", envelope.signature);
    out += R"(,"key_version":)";
    out += key_version;
    out += '}';
    return out;
}

namespace {

// An envelope's members as they stand in a text that holds them.
struct EnvelopeView {
    // These views point into the text or Envelope they were taken from, which must outlive the
    // EnvelopeView.
    std::string_view nonce;
    std::string_view cipher;
    std::string_view signature;
    std::uint8_t key_version = 0;
};

EnvelopeView view_of(const Envelope& envelope) {
    return {envelope.nonce, envelope.cipher, envelope.signature, envelope.key_version};
}

// Reads the exact form envelope_to_json writes: the four members in order, no
// white space, strings of printable ASCII without escapes, a key version from
// 0 to 255 without leading zeros. Anything else answers nothing and goes to
// the strict reader, which reads this form to the same envelope.
std::optional<EnvelopeView> read_written_form(std::string_view bytes) {
    std::size_t at = 0;
    const auto literal = [&](std::string_view text) {
        if (bytes.substr(at, text.size()) != text) return false;
        at += text.size();
        return true;
    };
    const auto string = [&](std::string_view& value) {
        if (!literal("\"")) return false;
        const std::size_t length = platform::json_plain_ascii_length(bytes, at);
        // The run of unescaped printable characters must end exactly at a closing quote, so an
        // escape, a control character or the end of the input makes the fast reader give up.
        if (at + length >= bytes.size() || bytes[at + length] != '"') return false;
        value = bytes.substr(at, length);
        at += length + 1;
        return true;
    };
    EnvelopeView envelope;
    if (!literal(R"({"nonce":)") || !string(envelope.nonce) || !literal(R"(,"cipher":)") ||
        !string(envelope.cipher) || !literal(R"(,"signature":)") || !string(envelope.signature) ||
        !literal(R"(,"key_version":)"))
        return std::nullopt;
    const std::string_view rest = bytes.substr(at);
    // Only 1 to 3 digits and '}' may remain, which is 2 to 4 characters. Trailing bytes after the
    // brace fail the last-byte or digit check: "1}x" ends in 'x', and in "1}}" the '}' is not a
    // digit.
    if (rest.size() < 2 || rest.size() > 4 || rest.back() != '}') return std::nullopt;
    const std::string_view digits = rest.substr(0, rest.size() - 1);
    // "01}" is refused so each version has one spelling, while "0}" alone passes.
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    unsigned version = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        version = version * 10 + static_cast<unsigned>(c - '0');
    }
    // Three digits can reach 999, so anything above 255 is refused to keep the value within one
    // byte.
    if (version > 255) return std::nullopt;
    envelope.key_version = static_cast<std::uint8_t>(version);
    return envelope;
}

Result<Envelope> read_strictly(std::string_view bytes) {
    auto record = platform::read_json_record(bytes, "struct Envelope", kEnvelopeFields);
    if (!record) return record.take_error();
    // Each string is moved out of the parsed record rather than copied, and each name is taken
    // only once.
    const auto take = [&](const char* name) { return std::move((*record)[name].get_ref<std::string&>()); };
    // An absent key_version reads as 0, which open_book_bytes sends to the retired device key.
    return Envelope{take("nonce"), take("cipher"), take("signature"), record->value<std::uint8_t>("key_version", 0)};
}

Result<std::string> open_view(const EnvelopeView& envelope, const platform::AesKey& key) {
    // The object's address picks the fingerprint: only built_in_sealing_key() itself uses
    // built_in_key_fingerprint(), and any other key object goes through key_fingerprint.
    const std::string fingerprint =
        &key == &built_in_sealing_key() ? built_in_key_fingerprint() : key_fingerprint(key);
    // The fingerprint is checked before any decoding, so an envelope sealed under another key
    // fails with this text rather than a decryption error.
    if (envelope.signature != fingerprint) return fail("Book belongs to another device or sync key");
    auto nonce = platform::base64_decode(envelope.nonce);
    if (!nonce) return nonce.take_error();
    auto sealed = platform::base64_decode(envelope.cipher);
    if (!sealed) return sealed.take_error();
    // A nonce of another length is outside the format and is never used.
    platform::GcmNonce nonce_bytes;
    if (nonce->size() != nonce_bytes.size()) return fail(kUnableToDecrypt);
    std::copy(nonce->begin(), nonce->end(), nonce_bytes.begin());
    // An oversized ciphertext is refused before decryption, which bounds the work and memory
    // passed to aes256_gcm_open.
    if (sealed->size() > kMaxSealedTextSize + 32) return fail(kUnableToDecrypt);
    auto plain = platform::aes256_gcm_open(key, nonce_bytes, std::move(*sealed));
    if (!plain) return fail(kUnableToDecrypt);
    // Decrypted bytes that are not valid UTF-8 fail with check_utf8's own error.
    if (auto valid = platform::check_utf8(*plain); !valid) return valid.take_error();
    return std::move(*plain);
}

}  // namespace

Result<Envelope> envelope_from_json(std::string_view bytes) {
    // The views point into bytes, so they are copied into strings because the returned Envelope
    // owns its members.
    if (auto written = read_written_form(bytes))
        return Envelope{std::string(written->nonce), std::string(written->cipher), std::string(written->signature),
                        written->key_version};
    return read_strictly(bytes);
}

Result<std::string> open_envelope(const Envelope& envelope, const platform::AesKey& key) {
    return open_view(view_of(envelope), key);
}

Result<std::string> open_book_file(const std::filesystem::path& path, const platform::SecretStore* secrets) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return bytes.take_error();
    return open_book_bytes(*bytes, secrets);
}

Result<std::string> open_book_bytes(std::string_view bytes, const platform::SecretStore* secrets) {
    // The written form is read in place; its members are not copied out.
    std::optional<Envelope> strict;
    // The view points into bytes, or into strict when the strict reader was needed. strict lives
    // until the function returns, so the view stays valid throughout.
    std::optional<EnvelopeView> envelope = read_written_form(bytes);
    if (!envelope) {
        auto read = read_strictly(bytes);
        if (!read) return read.take_error();
        strict = std::move(*read);
        envelope = view_of(*strict);
    }
    // Any non-zero key version uses the built-in key, and only version 0 looks up the retired
    // device key.
    if (envelope->key_version != 0) return open_view(*envelope, built_in_sealing_key());

    auto key = retired_device_key(secrets);
    if (!key) return fail(kRetiredDeviceKeyText);
    auto text = open_view(*envelope, *key);
    // The key is wiped before the result is checked, so it is cleared on success and on failure.
    OPENSSL_cleanse(key->data(), key->size());
    // A failed open answers the same kRetiredDeviceKeyText as a missing key, in place of
    // open_view's own message.
    if (!text) return fail(kRetiredDeviceKeyText);
    return text;
}

}  // namespace zp::storage
