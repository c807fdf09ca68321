/*
 * Supplies the crash test's kinds of write, each a row pairing a write that stores content
 * generated from a number through the host's own storage or Drive writers with a read that
 * recovers that number from what is on disk. Every content is built deterministically from its
 * number, so a read can regenerate the expected content and compare it whole, failing on any
 * partial or mixed file. Reads answer nothing while the kind's file is absent, leaving the test to
 * judge whether absence is allowed. The import kind alone also supplies a file to wait for and a
 * tidy step between rounds.
 */
#include "tests/cpp/storage/crash_kinds.h"

#include <charconv>
#include <string>

#include "drive/connection_files.h"
#include "drive/sync_state.h"
#include "platform/atomic_write.h"
#include "platform/read_file.h"
#include "storage/commands.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"

namespace zp::test {
namespace {

using Read = Result<std::optional<std::uint64_t>>;

// Large enough that a kill often lands inside the write of one file. The
// imported books are larger: a plain copy is only partial while its bytes
// are being written, and that must take long enough for kills to land in it.
constexpr std::size_t kBody = 128 * 1024;
// Four times kBody, so each import copy takes longer to write than a book save.
constexpr std::size_t kImportBody = 512 * 1024;

// A book record of the crash book, numbered.
std::string numbered_record(std::uint64_t number, std::size_t body = kBody) {
    // The body letter cycles with the number: number 27 gives a body of 'b' repeated, since 27 %
    // 26 is 1.
    return R"({"seq":)" + std::to_string(number) + R"(,"body":")" +
           std::string(body, static_cast<char>('a' + number % 26)) + R"(","book":{"id":"crash-book","manuscript":{}}})";
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t number = 0;
    // Succeeds only when every character is a digit and the value fits in 64 bits; "12x", "", "-3"
    // and "+3" all give nothing.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The number of a record the child could have written, or nothing.
std::optional<std::uint64_t> record_number(const std::string& record, std::size_t body = kBody) {
    const std::string prefix = R"({"seq":)";
    if (record.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // The number runs up to the first comma after the prefix.
    const auto end = record.find(',', prefix.size());
    if (end == std::string::npos) return std::nullopt;
    const auto number = parse_number(std::string_view(record).substr(prefix.size(), end - prefix.size()));
    // Regenerating the whole record rejects a truncated body or one of the wrong letter; `body`
    // must match the size the writer used.
    if (!number || record != numbered_record(*number, body)) return std::nullopt;
    return number;
}

Result<Unit> unit_of(const Answer& answer) {
    // Keeps only the error, dropping the answer's value.
    if (!answer) return fail(answer.error());
    return Unit{};
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload means an unreadable path counts as absent instead of throwing.
    return std::filesystem::exists(path, ec);
}

// A book save: storage.json through prepare_storage, then the book file.
constexpr char kBookId[] = "crash-book";

Result<Unit> write_book(const storage::Env& env, std::uint64_t number) {
    // As the program does, a process reads the library before it saves into
    // it: a file it never read is not its own to replace.
    static const bool listed = storage::load_books(env, std::nullopt).ok();
    (void)listed;
    return unit_of(storage::save_book(env, kBookId, numbered_record(number), std::nullopt));
}

Read read_book(const storage::Env& env) {
    const auto path = storage::library_folder(env) / (std::string(kBookId) + ".zpb");
    // No book yet is not a failure; the caller decides whether absence fits what returned.
    if (!file_exists(path)) return std::optional<std::uint64_t>{};
    auto record = storage::open_book_file(path, nullptr);
    if (!record) return fail("the book does not open: " + record.error());
    const auto number = record_number(*record);
    if (!number) return fail("the book holds a record that was never saved");
    return number;
}

// storage.json as configure_storage writes it: a folder made for each number.
std::filesystem::path configured_folder(const storage::Env& env, std::uint64_t number) {
    // Number 1000003 gives data_dir/folders/1000003.
    return env.data_dir / "folders" / std::to_string(number);
}

Result<Unit> write_config(const storage::Env& env, std::uint64_t number) {
    const auto folder = configured_folder(env, number);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    // Sync is on for odd numbers, so read_config can check it: 1000003 configures with sync true.
    return unit_of(storage::configure_storage(env, folder.string(), number % 2 == 1));
}

Read read_config(const storage::Env& env) {
    const auto path = env.data_dir / "storage.json";
    if (!file_exists(path)) return std::optional<std::uint64_t>{};
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return fail(bytes.error());
    auto config = storage::config_from_json(*bytes);
    if (!config) return fail("storage.json does not read: " + config.error());
    // A managed configuration is what every start writes; it carries no number.
    if (config->managed) return std::optional<std::uint64_t>{};
    // The number comes from the folder's last component; the full path and the sync parity must
    // then match, so a folder ".../folders/7" with sync false fails because 7 is odd.
    const auto number = parse_number(std::filesystem::path(config->folder).filename().string());
    if (!number || config->folder != configured_folder(env, *number).string() || config->sync != (*number % 2 == 1))
        return fail("storage.json names a folder that was never configured: " + config->folder);
    return number;
}

// The import copy: a sealed book file placed in a configured folder, copied
// into the library by the next storage command.
std::filesystem::path import_source(const storage::Env& env) { return env.data_dir / "import-source"; }
// Number 42 gives "import-42.zpb", the same name in the source and in the library.
std::string import_name(std::uint64_t number) { return "import-" + std::to_string(number) + ".zpb"; }

Result<Unit> write_import(const storage::Env& env, std::uint64_t number) {
    std::error_code ec;
    std::filesystem::create_directories(import_source(env), ec);
    if (ec) return fail(ec.message());
    auto sealed = storage::seal_envelope(numbered_record(number, kImportBody));
    if (!sealed) return sealed.take_error();
    // The sealed file is placed before storage is configured, so the storage_folder call that
    // follows finds it in the configured folder.
    auto placed = platform::write_file_atomically(import_source(env) / import_name(number),
                                                  storage::envelope_to_json(*sealed));
    if (!placed) return placed;
    if (auto configured = unit_of(storage::configure_storage(env, import_source(env).string(), false)); !configured)
        return configured;
    return unit_of(storage::storage_folder(env));
}

// The highest number imported; every imported copy must be whole.
Read read_import(const storage::Env& env) {
    std::optional<std::uint64_t> highest;
    // No library folder yet means nothing was imported.
    if (!file_exists(storage::library_folder(env))) return highest;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(storage::library_folder(env), ec)) {
        const std::string name = entry.path().filename().string();
        // Anything else in the library belongs to other kinds and is skipped.
        if (name.rfind("import-", 0) != 0 || entry.path().extension() != ".zpb") continue;
        // Strips the 7 characters of "import-" and the 4 of ".zpb": "import-42.zpb" gives "42",
        // and "import-.zpb" gives an empty string that fails to parse.
        const auto number = parse_number(name.substr(7, name.size() - 7 - 4));
        if (!number) return fail("an imported file was never placed: " + name);
        auto record = storage::open_book_file(entry.path(), nullptr);
        if (!record) return fail(name + " does not open: " + record.error());
        // A file's name and content must agree: import-42.zpb must hold record 42 at the import
        // body size.
        if (record_number(*record, kImportBody) != number) return fail(name + " holds another record");
        if (!highest || *number > *highest) highest = number;
    }
    // The iterator reports errors through ec, so they are only seen after the loop.
    if (ec) return fail(ec.message());
    return highest;
}

// The import kind's appears hook; the test waits for this name to exist, then kills.
std::filesystem::path imported_copy(const storage::Env& env, std::uint64_t number) {
    return storage::library_folder(env) / import_name(number);
}

// Keeps only the newest imported copy and no source: the next round's import
// copies only what it places itself.
void tidy_import(const storage::Env& env) {
    std::error_code ec;
    // Removing the source first keeps the next round's storage command from copying files left by
    // earlier rounds.
    std::filesystem::remove_all(import_source(env), ec);
    auto highest = read_import(env);
    // Stops on an error or when nothing was imported, so nothing is removed on a failed read.
    if (!highest || !*highest) return;
    for (const auto& entry : std::filesystem::directory_iterator(storage::library_folder(env), ec)) {
        const std::string name = entry.path().filename().string();
        // Every other import copy is removed, leaving only the highest one for the next round's
        // read.
        if (name.rfind("import-", 0) == 0 && name != import_name(**highest)) std::filesystem::remove(entry.path(), ec);
    }
}

// The Drive sync state, as the sync jobs save it.
drive::GoogleDriveSyncState numbered_state(std::uint64_t number) {
    drive::GoogleDriveSyncState state;
    // The "crash" entry carries the number as its hash; the read recovers the number from it.
    state.files["crash"] = {std::to_string(number), "file-crash"};
    for (int i = 0; i < 400; ++i) {
        std::string hash = std::to_string(number) + "-" + std::to_string(i);
        // Pads each hash with '=' to 44 characters: number 1000000 and i = 3 give "1000000-3"
        // followed by 35 '='. No number plus index reaches 44 characters, so none is cut.
        hash.resize(44, '=');
        state.files["book-" + std::to_string(i)] = {hash, "file-" + std::to_string(i)};
    }
    state.excluded_books = {"excluded-" + std::to_string(number)};
    state.auto_sync = number % 2 == 1;
    return state;
}

Result<Unit> write_sync_state(const storage::Env& env, std::uint64_t number) {
    return drive::save_sync_state(env, numbered_state(number));
}

Read read_sync_state(const storage::Env& env) {
    const auto path = env.data_dir / drive::kSyncStateFileName;
    if (!file_exists(path)) return std::optional<std::uint64_t>{};
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return fail(bytes.error());
    auto state = drive::sync_state_from_json(*bytes);
    if (!state) return fail("the sync state does not read: " + state.error());
    const auto it = state->files.find("crash");
    const auto number = it == state->files.end() ? std::nullopt : parse_number(it->second.hash);
    if (!number) return fail("the sync state was never saved");
    // Rebuilding the whole state and comparing every field rejects a file mixing entries from two
    // saves.
    const auto expected = numbered_state(*number);
    if (state->files != expected.files || state->excluded_books != expected.excluded_books ||
        state->auto_sync != expected.auto_sync)
        return fail("the sync state holds a mixture");
    return number;
}

// The Drive connection files, as the sign-in writes them. A token is short;
// the padding gives the write some length.
std::string numbered_secret(std::string_view what, std::uint64_t number) {
    // numbered_secret("token", 7) gives "token-7-" followed by 2048 'x'.
    return std::string(what) + "-" + std::to_string(number) + "-" + std::string(2048, 'x');
}

std::optional<std::uint64_t> secret_number(std::string_view what, const std::string& text) {
    const std::string prefix = std::string(what) + "-";
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    // The number ends at the dash after it, which numbered_secret always writes.
    const auto end = text.find('-', prefix.size());
    if (end == std::string::npos) return std::nullopt;
    const auto number = parse_number(std::string_view(text).substr(prefix.size(), end - prefix.size()));
    if (!number || text != numbered_secret(what, *number)) return std::nullopt;
    return number;
}

Result<Unit> write_token(const storage::Env& env, std::uint64_t number) {
    return drive::write_refresh_token(env, numbered_secret("token", number));
}

Read read_token(const storage::Env& env) {
    // Absence is checked first, so a missing file reads as nothing instead of as a failed read.
    if (!file_exists(env.data_dir / drive::kTokenFileName)) return std::optional<std::uint64_t>{};
    auto token = drive::read_refresh_token(env);
    if (!token) return fail("the token file does not open: " + token.error());
    const auto number = secret_number("token", *token);
    if (!number) return fail("the token file holds a token that was never written");
    return number;
}

Result<Unit> write_email(const storage::Env& env, std::uint64_t number) {
    return drive::write_account_email(env, numbered_secret("email", number));
}

Read read_email(const storage::Env& env) {
    if (!file_exists(env.data_dir / drive::kEmailFileName)) return std::optional<std::uint64_t>{};
    auto email = drive::read_account_email(env);
    // read_account_email's error text is not used here.
    if (!email) return fail("the e-mail file does not open");
    const auto number = secret_number("email", *email);
    if (!number) return fail("the e-mail file holds an address that was never written");
    return number;
}

// Row names are what the child takes as its first argument and what the test uses as its
// parameter; rows without appears or tidy leave them null.
const CrashKind kKinds[] = {
    {"book", write_book, read_book},
    {"config", write_config, read_config},
    {"import", write_import, read_import, imported_copy, tidy_import},
    {"sync_state", write_sync_state, read_sync_state},
    {"token", write_token, read_token},
    {"email", write_email, read_email},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const CrashKind> crash_kinds() { return kKinds; }

const CrashKind* find_crash_kind(std::string_view name) {
    // A linear search by name; an unknown name gives nullptr, which the child treats as a usage
    // error.
    for (const auto& kind : kKinds)
        if (kind.name == name) return &kind;
    return nullptr;
}

}  // namespace zp::test
