// Sealed envelopes: the format, sealing, opening, and which key a file gets.
#include <gtest/gtest.h>

#include <regex>

#include "platform/base64.h"
#include "storage/envelope.h"
#include "storage/sealing_key.h"
#include "tests/cpp/support/fake_secret_store.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::storage {
namespace {

using test::FakeSecretStore;
using test::TempDir;
using test::write_text;

constexpr char kRecord[] = R"({"book":{"id":"book-1","title":"Dune"},"settings":{}})";

// Builds an AES key with every byte set to fill, so different fills give different keys, none of
// them the built-in one.
platform::AesKey other_key(std::uint8_t fill) {
    platform::AesKey key;
    key.fill(fill);
    return key;
}

// Seals with the built-in key and records a test failure if sealing reports an error.
Envelope sealed(std::string_view text) {
    auto envelope = seal_envelope(text);
    EXPECT_TRUE(envelope);
    return *envelope;
}

// Opens with the built-in key and folds both outcomes into one string: "ok " plus the plaintext,
// or the bare error text. A single EXPECT_EQ then checks success and the exact message together.
std::string opened(const Envelope& envelope) {
    auto text = open_envelope(envelope, built_in_sealing_key());
    return text ? "ok " + *text : text.error();
}

TEST(Envelope, SealsIntoTheFixedJsonForm) {
    const Envelope envelope = sealed(kRecord);
    // Sixteen base64 characters with no '=' decode to exactly 12 bytes, since each group of 4
    // characters carries 3 bytes.
    EXPECT_EQ(envelope.nonce.size(), 16u);
    EXPECT_EQ(envelope.nonce.find('='), std::string::npos);
    // The cipher is 16 bytes longer than the plaintext, so a record of n bytes decodes to n + 16
    // bytes.
    EXPECT_EQ(platform::base64_decode(envelope.cipher)->size(), std::string_view(kRecord).size() + 16);
    EXPECT_EQ(envelope.signature, built_in_key_fingerprint());
    // Forty-four characters ending in a single '=' decode to 32 bytes: 11 groups of 3 bytes, less
    // one padded byte.
    EXPECT_EQ(envelope.signature.size(), 44u);
    EXPECT_EQ(envelope.signature.back(), '=');
    // The written JSON has a fixed member order, no whitespace, and key_version as a bare number.
    EXPECT_EQ(envelope_to_json(envelope), R"({"nonce":")" + envelope.nonce + R"(","cipher":")" + envelope.cipher +
                                              R"(","signature":")" + envelope.signature + R"(","key_version":1})");
    EXPECT_EQ(opened(envelope), std::string("ok ") + kRecord);

    // A second seal of the same text draws a fresh nonce, so nonce and cipher differ. The
    // signature depends only on the key and stays the same.
    const Envelope again = sealed(kRecord);
    EXPECT_NE(again.nonce, envelope.nonce);
    EXPECT_NE(again.cipher, envelope.cipher);
    EXPECT_EQ(again.signature, envelope.signature);
}

// The one-buffer writer writes what envelope_to_json writes for the same
// envelope, for every length of the last base64 group.
TEST(Envelope, WrittenInOneBufferAsTheEnvelopeWouldBe) {
    // The sizes give every remainder of length divided by 3 for the last base64 group, lengths on
    // either side of 48, and a one-mebibyte text.
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 47u, 48u, 49u, 1000u, 1u << 20}) {
        SCOPED_TRACE(size);
        std::string text(size, 'x');
        // Fills the text with lowercase letters stepping by 7 modulo 26, so the plaintext is not
        // one repeated byte.
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
        auto json = seal_envelope_to_json(text);
        ASSERT_TRUE(json);
        auto envelope = envelope_from_json(*json);
        ASSERT_TRUE(envelope);
        // Reading the one-buffer output and writing it again must give the same bytes, which ties
        // seal_envelope_to_json to envelope_to_json.
        EXPECT_EQ(envelope_to_json(*envelope), *json);
        EXPECT_EQ(envelope->key_version, 1);
        EXPECT_EQ(envelope->signature, built_in_key_fingerprint());
        EXPECT_EQ(opened(*envelope), "ok " + text);
    }
}

TEST(Envelope, EmptyTextIsTheTagAlone) {
    const Envelope envelope = sealed("");
    // An empty plaintext leaves only the 16-byte tag. Sixteen bytes encode as six 4-character
    // groups, 24 characters, with the last group padded by two '='.
    EXPECT_EQ(envelope.cipher.size(), 24u);
    EXPECT_EQ(opened(envelope), "ok ");
}

TEST(Envelope, ReadsMembersInAnyOrderAndIgnoresExtras) {
    const Envelope envelope = sealed("text");
    // Members are matched by name, not position, and an unknown member holding nested values is
    // skipped.
    const std::string json = R"({"extra":[1,{"x":null}],"key_version":2,"signature":")" + envelope.signature +
                             R"(","cipher":")" + envelope.cipher + R"(","nonce":")" + envelope.nonce + R"("})";
    auto read = envelope_from_json(json);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->key_version, 2);
    // The envelope opens with the built-in key even though key_version reads as 2.
    EXPECT_EQ(opened(*read), "ok text");
}

TEST(Envelope, JsonReadErrors) {
    // Each case pairs an input with its exact error text, line and column included, so any change
    // to the reader's messages shows up here.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cipher":"","signature":"","key_version":1})", "missing field `nonce` at line 1 column 44"},
        {R"({"nonce":"","cipher":"","cipher":""})", "duplicate field `cipher` at line 1 column 32"},
        {R"({"nonce":"","cipher":"","signature":"","key_version":256})",
         "invalid value: integer `256`, expected u8 at line 1 column 56"},
        {R"({"nonce":"","cipher":"","signature":"","key_version":-1})",
         "invalid value: integer `-1`, expected u8 at line 1 column 55"},
        {R"({"nonce":"","cipher":"","signature":"","key_version":1.5})",
         "invalid type: floating point `1.5`, expected u8 at line 1 column 56"},
        {R"({"nonce":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
        {"not json", "expected ident at line 1 column 2"},
    };
    for (const auto& [json, error] : cases) {
        SCOPED_TRACE(json);
        auto read = envelope_from_json(json);
        // Folding success to "ok" makes an input that unexpectedly reads fail against its expected
        // error.
        EXPECT_EQ(read ? "ok" : read.error(), error);
    }
}

// The written form is read without the general reader; any text that is
// not exactly that form must read as the general reader reads it. A leading
// space sends a text to the general reader alone.
TEST(Envelope, TheWrittenFormReadsAsTheGeneralReaderReadsIt) {
    const std::string written = envelope_to_json(sealed("text"));
    // A fixed seed makes the 5000 mutations the same on every run, so a failure can be reproduced.
    std::uint32_t state = 7;
    const auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        // Dropping the low 8 bits avoids the bits of a linear congruential step that repeat with
        // the shortest periods.
        return (state >> 8) % n;
    };
    // The pieces target what a fast reader could mishandle: quotes, backslashes, braces, leading
    // zeros, a space, a two-byte UTF-8 character, a control byte, separators, an escape, and an
    // out-of-range version.
    const std::string odd[] = {"\"", "\\", "}", "0", "9", "00", " ", "\xc3\xa9", "\x01", "a", ",", ":", "\\u0041", "256"};
    int read_fast = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text = written;
        // at ranges over 0 to size inclusive, so an insertion can land after the last character.
        const auto at = next(static_cast<std::uint32_t>(text.size() + 1));
        const auto& piece = odd[next(std::size(odd))];
        // Four outcomes with equal odds: insert a piece, erase 1 to 3 characters, replace one
        // character, or keep the written form.
        switch (next(4)) {
            case 0: text.insert(at, piece); break;
            case 1: if (at < text.size()) text.erase(at, 1 + next(3)); break;
            case 2: if (at < text.size()) text.replace(at, 1, piece); break;
            default: break;  // the written form itself
        }
        SCOPED_TRACE(text);
        const auto read = envelope_from_json(text);
        const auto general = envelope_from_json(" " + text);
        // On a mismatch, prints the error of whichever reader failed.
        ASSERT_EQ(read.ok(), general.ok()) << (read ? general.error() : read.error());
        if (!read) continue;
        EXPECT_EQ(read->nonce, general->nonce);
        EXPECT_EQ(read->cipher, general->cipher);
        EXPECT_EQ(read->signature, general->signature);
        EXPECT_EQ(read->key_version, general->key_version);
        ++read_fast;
    }
    // About a quarter of the rounds keep the text unchanged. Requiring more than 1000 successful
    // reads stops the comparison from passing only because every mutated text failed.
    EXPECT_GT(read_fast, 1000);
}

TEST(Envelope, OpeningFailures) {
    const Envelope good = sealed(kRecord);
    // Copies the good envelope and applies one change, so each case starts from the same sealed
    // record.
    const auto changed = [&](auto change) {
        Envelope envelope = good;
        change(envelope);
        return opened(envelope);
    };
    // Swaps a character for another valid base64 letter, so the field still decodes, but to
    // different bytes.
    const auto flip = [](char c) { return c == 'A' ? 'B' : 'A'; };

    // A changed cipher byte fails as decryption. A changed signature is reported as belonging to
    // another key.
    EXPECT_EQ(changed([&](Envelope& e) { e.cipher[0] = flip(e.cipher[0]); }), "Unable to decrypt book");
    EXPECT_EQ(changed([&](Envelope& e) { e.signature[5] = flip(e.signature[5]); }),
              "Book belongs to another device or sync key");
    // Invalid base64 characters are reported by byte value and position: space is 32, newline 10,
    // '-' 45.
    EXPECT_EQ(changed([](Envelope& e) { e.nonce[3] = ' '; }), "Invalid symbol 32, offset 3.");
    EXPECT_EQ(changed([](Envelope& e) { e.nonce[0] = '\n'; }), "Invalid symbol 10, offset 0.");
    EXPECT_EQ(changed([](Envelope& e) { e.nonce[15] = '-'; }), "Invalid symbol 45, offset 15.");
    EXPECT_EQ(changed([](Envelope& e) { e.cipher += "="; }), "Invalid padding");
    // Fifteen bytes are shorter than the 16-byte tag, and the 8-byte nonce below is not the 12
    // bytes sealing writes. Both decode as base64 but fail as decryption.
    EXPECT_EQ(changed([](Envelope& e) { e.cipher = platform::base64_encode(std::string(15, 'x')); }),
              "Unable to decrypt book");
    EXPECT_EQ(changed([](Envelope& e) { e.nonce = platform::base64_encode(std::string(8, 'x')); }),
              "Unable to decrypt book");

    // A key the fingerprint accepts but that did not seal the text.
    auto foreign = seal_envelope_with(kRecord, other_key(7));
    ASSERT_TRUE(foreign);
    // A sealing key other than the built-in one gives the ownership text, not the decryption text.
    EXPECT_EQ(opened(*foreign), "Book belongs to another device or sync key");
}

TEST(Envelope, PlaintextMustBeUtf8) {
    // 0xC3 starts a two-byte UTF-8 sequence with nothing after it. Index 3 is the byte right after
    // "ok ".
    EXPECT_EQ(opened(sealed("ok \xC3")), "incomplete utf-8 byte sequence from index 3");
}

class BookFileTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeSecretStore secrets;
    // A non-built-in key that tests store, as base64, under kDeviceKeyTarget.
    const platform::AesKey device_key = other_key(42);

    // Writes a sealed file with the given key version and opens it.
    std::string open_file(const Envelope& envelope, std::uint8_t key_version) {
        // Changes only key_version and keeps nonce, cipher and signature as sealed, so the version
        // alone decides which key open_book_file uses.
        Envelope versioned = envelope;
        versioned.key_version = key_version;
        write_text(dir / "book.zpb", envelope_to_json(versioned));
        auto text = open_book_file(dir / "book.zpb", &secrets);
        return text ? "ok " + *text : text.error();
    }
    // Stores a raw secret string: the base64 of a key, or malformed text for the failure cases.
    void store_device_key(const std::string& secret) { secrets.secrets[kDeviceKeyTarget] = secret; }
};

TEST_F(BookFileTest, CurrentVersionsOpenWithTheBuiltInKeyOnly) {
    store_device_key(platform::base64_encode(device_key));
    EXPECT_EQ(open_file(sealed("one"), 1), "ok one");
    EXPECT_EQ(open_file(sealed("two"), 2), "ok two");
    // Even with a device key stored, version 1 opens only with the built-in key, so a
    // device-sealed file is refused.
    EXPECT_EQ(open_file(*seal_envelope_with("three", device_key), 1), "Book belongs to another device or sync key");
}

TEST_F(BookFileTest, LegacyFilesNeedTheRetiredDeviceKey) {
    const Envelope by_device = *seal_envelope_with("legacy", device_key);
    const Envelope by_built_in = sealed("legacy");

    // Version 0 needs the stored device key. Without one, both files give the retired-key text,
    // whichever key sealed them.
    EXPECT_EQ(open_file(by_device, 0), kRetiredDeviceKeyText);  // no credential
    EXPECT_EQ(open_file(by_built_in, 0), kRetiredDeviceKeyText);
    // Reads the file the line above wrote, this time with no secret store at all.
    EXPECT_EQ(open_book_file(dir / "book.zpb", nullptr).error(), kRetiredDeviceKeyText);  // no store at all

    store_device_key(platform::base64_encode(device_key));
    EXPECT_EQ(open_file(by_device, 0), "ok legacy");
    // A built-in-sealed file at version 0 is not retried with the built-in key.
    EXPECT_EQ(open_file(by_built_in, 0), kRetiredDeviceKeyText);  // never falls back

    // Text that is not base64, and a 31-byte value, give the retired-key text rather than a
    // decoding error.
    for (const std::string& bad : {std::string("not base64!"), platform::base64_encode(std::string(31, 'k'))}) {
        store_device_key(bad);
        EXPECT_EQ(open_file(by_device, 0), kRetiredDeviceKeyText);
    }
}

TEST_F(BookFileTest, AnEnvelopeWithoutKeyVersionIsLegacy) {
    const Envelope envelope = sealed("x");
    write_text(dir / "old.zpb", R"({"nonce":")" + envelope.nonce + R"(","cipher":")" + envelope.cipher +
                                    R"(","signature":")" + envelope.signature + R"("})");
    // A file without key_version reads as version 0, so it needs the device key even though the
    // built-in key sealed it.
    EXPECT_EQ(open_book_file(dir / "old.zpb", &secrets).error(), kRetiredDeviceKeyText);
}

TEST_F(BookFileTest, UnreadableFiles) {
    // File-system failures pass through with the system's own text. A JSON file that is not an
    // envelope reports the missing nonce.
    EXPECT_EQ(open_book_file(dir / "missing.zpb", &secrets).error(), "No such file or directory (os error 2)");
    std::filesystem::create_directory(dir / "folder.zpb");
    EXPECT_EQ(open_book_file(dir / "folder.zpb", &secrets).error(), "Is a directory (os error 21)");
    write_text(dir / "plain.zpb", "{}");
    EXPECT_EQ(open_book_file(dir / "plain.zpb", &secrets).error(), "missing field `nonce` at line 1 column 2");
}

}  // namespace
}  // namespace zp::storage
