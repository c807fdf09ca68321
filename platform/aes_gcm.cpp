/*
 * Wraps OpenSSL's EVP interface for AES-256-GCM. Both directions set up a context with start, pass
 * the data through run in pieces that fit an int, then finish. Sealing appends the tag taken from
 * the context. Opening gives the stored tag to the context before the final call, which checks it.
 * Failures in setup abort the process, and only a tag that does not verify reaches the caller.
 */
#include "platform/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zp::platform {
namespace {

// Lets unique_ptr free the context on every return, including the early nullopt in opening.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes lengths as int; larger inputs go through in pieces.
constexpr std::size_t kPiece = std::size_t{1} << 30;

[[noreturn]] void cipher_failure() {
    // Only an exhausted allocator or a broken library gets here.
    std::fputs("AES-256-GCM could not be set up\n", stderr);
    std::abort();
}

CipherContext start(bool encrypt, const AesKey& key, const GcmNonce& nonce) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(),
                                      encrypt ? 1 : 0) != 1)
        cipher_failure();
    return context;
}

void run(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input, std::uint8_t* output) {
    // GCM writes as many bytes as it reads on each update, so the output moves by the same offset
    // as the input. A 3 GiB input goes through as three pieces of 1 GiB.
    for (std::size_t done = 0; done < input.size();) {
        const std::size_t piece = std::min(kPiece, input.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(context, output + done, &written, input.data() + done, static_cast<int>(piece)) != 1)
            cipher_failure();
        done += piece;
    }
}

}  // namespace

std::vector<std::uint8_t> aes256_gcm_seal(const AesKey& key, const GcmNonce& nonce,
                                          std::span<const std::uint8_t> plaintext) {
    CipherContext context = start(true, key, nonce);
    // The tag goes straight after the ciphertext, at offset plaintext.size().
    std::vector<std::uint8_t> out(plaintext.size() + kGcmTagSize);
    run(context.get(), plaintext, out.data());
    // GCM's final step writes no bytes; the scratch buffer only keeps the call well-formed.
    std::uint8_t scratch[kGcmTagSize];
    int written = 0;
    if (EVP_CipherFinal_ex(context.get(), scratch, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.data() + plaintext.size()) != 1)
        cipher_failure();
    return out;
}

std::optional<std::string> aes256_gcm_open(const AesKey& key, const GcmNonce& nonce, std::string sealed) {
    // Input of 15 bytes cannot even hold a tag.
    if (sealed.size() < kGcmTagSize) return std::nullopt;
    const std::size_t length = sealed.size() - kGcmTagSize;
    auto* bytes = reinterpret_cast<std::uint8_t*>(sealed.data());
    CipherContext context = start(false, key, nonce);
    std::array<std::uint8_t, kGcmTagSize> tag;
    // The last 16 bytes are the tag. They are copied aside before the first length bytes are
    // decrypted in place.
    std::copy(bytes + length, bytes + sealed.size(), tag.begin());
    run(context.get(), {bytes, length}, bytes);
    // The tag must be set before the final call, because that call is where it is checked.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1) cipher_failure();
    std::uint8_t scratch[kGcmTagSize];
    int written = 0;
    if (EVP_CipherFinal_ex(context.get(), scratch, &written) != 1) {
        // The tag did not verify: wipe what was decrypted before dropping it.
        OPENSSL_cleanse(sealed.data(), sealed.size());
        return std::nullopt;
    }
    // Dropping the tag bytes leaves only the plaintext: 116 sealed bytes give 100.
    sealed.resize(length);
    return sealed;
}

}  // namespace zp::platform
