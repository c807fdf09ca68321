#pragma once
// The sealed form of books and credential files: AES-256-GCM of the text under
// a 32-byte key, with the key's fingerprint so that a file sealed under another
// key is refused before decrypting, and a key version that marks legacy files.
// Written as compact JSON: {"nonce":…,"cipher":…,"signature":…,"key_version":1}.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/aes_gcm.h"
#include "platform/result.h"
#include "platform/secret_store.h"

namespace zp::storage {

struct Envelope {
    std::string nonce;      // standard base64 of the 12-byte nonce
    std::string cipher;     // standard base64 of the ciphertext followed by the 16-byte tag
    std::string signature;  // standard base64 of SHA-256 of the key
    std::uint8_t key_version = 1;  // 0: legacy file sealed with the retired device key
};

// The largest text that can be sealed: 2^36 bytes.
inline constexpr std::uint64_t kMaxSealedTextSize = std::uint64_t{1} << 36;

// The failure of every key-version-0 file that cannot be opened.
inline constexpr char kRetiredDeviceKeyText[] =
    "This backup uses the retired device key, which is unavailable. New backups restore automatically.";

// Where the retired device key is kept in the credential store.
inline constexpr char kDeviceKeyTarget[] = "vodoze-dur.aru.redidoderoz.orazuze";

// Seals under the built-in key with a fresh random nonce (key_version 1).
// Fails only for a text longer than kMaxSealedTextSize; callers report that
// with a text of their own.
Result<Envelope> seal_envelope(std::string_view text);
Result<Envelope> seal_envelope_with(std::string_view text, const platform::AesKey& key);

std::string envelope_to_json(const Envelope& envelope);
// envelope_to_json(seal_envelope(text)) built in one buffer: the ciphertext's
// base64 is written straight into the file's text. Fails as seal_envelope.
Result<std::string> seal_envelope_to_json(std::string_view text);
// The length of seal_envelope_to_json's text for a text of that many bytes.
std::size_t sealed_json_size(std::size_t text_size);
// Fails with the JSON reader's text, e.g. "missing field `nonce` at line 1 column 40".
Result<Envelope> envelope_from_json(std::string_view bytes);

// Opens with the given key, whatever the key version. Failures:
// "Book belongs to another device or sync key", the base64 decoder's text,
// "Unable to decrypt book", or the UTF-8 error text.
Result<std::string> open_envelope(const Envelope& envelope, const platform::AesKey& key);

// Reads and opens a sealed book file: the built-in key for every key version
// but 0; version 0 only with the retired device key from the credential store
// (nothing else is tried), failing with kRetiredDeviceKeyText.
Result<std::string> open_book_file(const std::filesystem::path& path, const platform::SecretStore* secrets);
// The same for a book file's bytes already read.
Result<std::string> open_book_bytes(std::string_view bytes, const platform::SecretStore* secrets);

}  // namespace zp::storage
