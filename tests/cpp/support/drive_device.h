#pragma once
// A device of the Drive tests: a data folder connected to an account of the
// fake Google, with its library of sealed books.
#include <gtest/gtest.h>

#include <string>

#include "drive/book_jobs.h"
#include "drive/connection_files.h"
#include "platform/answer.h"
#include "platform/atomic_write.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/temp_dir.h"
#include "tests/fake_google/fake_google.h"

namespace zp::test {

// An answer as text ("error: " and the text for a failure), with each
// conflict's sides (times of change, sizes, hashes) left out.
inline std::string shown_plain(const Answer& a) {
    if (!a) return "error: " + a.error();
    Json j = *a;
    if (j.is_object() && j.contains("conflicts"))
        for (auto& c : j["conflicts"]) {
            c.erase("local");
            c.erase("remote");
        }
    return j.dump();
}

// The versions the first conflict of an answer showed, as a resolution names them.
inline drive::ShownVersions asked(const Answer& a) {
    const Json& c = (*a)["conflicts"].at(0);
    return {c["local"]["hash"].get<std::string>(), c["remote"]["hash"].get<std::string>()};
}

// Sync answers the drive tests expect: nothing to do, one download, and a
// conflict on the book "b1" titled "One" (as shown by shown_plain).
inline constexpr char kInStep[] = R"({"conflicts":[],"downloaded":0})";
inline constexpr char kOneDownload[] = R"({"conflicts":[],"downloaded":1})";
inline constexpr char kConflict[] = R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})";

// A sealed book file holding a record with this id, title and text.
inline std::string sealed_book(const std::string& id, const std::string& title, const std::string& text = "") {
    Json record = {{"book", {{"id", id}, {"title", title}, {"text", text}}}, {"settings", Json::object()}};
    return storage::envelope_to_json(*storage::seal_envelope(record.dump()));
}

struct DriveDevice {
    TempDir dir;
    storage::Env env{dir.path() / "app", nullptr};
    std::filesystem::path library() {
        (void)storage::prepare_storage(env);
        return storage::library_folder(env);
    }
    // Signs in as the account: its refresh token and its address stored.
    void connect(FakeGoogle& google, const std::string& email) {
        ASSERT_TRUE(drive::write_refresh_token(env, google.issue_refresh_token(email)).ok());
        ASSERT_TRUE(drive::write_account_email(env, email).ok());
    }
    // Writes the bytes as the library's "{file}.zpb".
    // Saved as the program saves, in one atomic write: a sync reading the
    // library at that moment finds the old book or the new one, never a part.
    void save(const std::string& file, const std::string& bytes) {
        ASSERT_TRUE(platform::write_file_atomically(library() / (file + ".zpb"), bytes).ok());
    }
    std::string read(const std::string& file) { return read_text(library() / (file + ".zpb")); }
};

}  // namespace zp::test
