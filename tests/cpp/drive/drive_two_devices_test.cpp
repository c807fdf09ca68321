// Two devices, one fake Google Drive, random edits, creations, library and
// book syncs, conflict resolutions, removals from Drive and additions to it,
// local deletions, account switches and injected request failures (rejections, dropped
// connections, answers past the time-out). Every edit leaves a marker
// in its book; no marker may vanish from every copy (this device, the other,
// Drive) unless the author dropped it, by choosing the other side of a
// conflict. Afterwards, without failures, a few rounds of syncs and
// resolutions bring every book to the same bytes everywhere, and one more
// sync changes nothing.
//
// Seeds: ZP_SYNC_SEEDS=first:count in the environment, or a handful by default.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "drive/drive_commands.h"
#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/google_oauth.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "storage/book_files.h"
#include "storage/commands.h"
#include "storage/envelope.h"
#include "storage/sealing_key.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/temp_dir.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

const std::string kAccount = "writer@example.com";
const std::string kOtherAccount = "second@example.com";

// The ids whose bytes differ between two sets of books.
std::vector<std::string> differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::vector<std::string> ids;
    for (auto& [id, bytes] : a)
        if (!b.contains(id) || b.at(id) != bytes) ids.push_back(id);
    for (auto& [id, bytes] : b)
        if (!a.contains(id)) ids.push_back(id);
    return ids;
}

std::set<std::string> markers_of(const std::string& sealed) {
    auto envelope = storage::envelope_from_json(sealed);
    auto text = storage::open_envelope(*envelope, storage::built_in_sealing_key());
    std::istringstream words(Json::parse(*text)["book"]["text"].get<std::string>());
    std::set<std::string> out;
    for (std::string w; words >> w;) out.insert(w);
    return out;
}

struct Device {
    std::string name;
    std::string account = kAccount;
    test::TempDir dir;
    storage::Env env{dir.path() / "app", nullptr};
    std::filesystem::path library() { return storage::library_folder(env); }
    std::map<std::string, std::string> books() {
        std::map<std::string, std::string> out;
        for (auto& e : std::filesystem::directory_iterator(library())) {
            const std::string file = e.path().filename();
            if (file.ends_with(".zpb")) out[file.substr(0, file.size() - 4)] = test::read_text(e.path());
        }
        return out;
    }
    void save(const std::string& id, const std::string& title, const std::set<std::string>& markers) {
        std::string text;
        for (auto& m : markers) text += m + " ";
        Json record = {{"book", {{"id", id}, {"title", title}, {"text", text}}}, {"settings", Json::object()}};
        ASSERT_TRUE(storage::save_book(env, id, record.dump(), std::nullopt).ok());
    }
};

void run_seed(unsigned seed, int steps) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    test::FakeGoogle google;
    google.set_page_size(3);
    GoogleConfig config = google.config();
    // Short request bounds while failures are injected, so that a late answer costs little.
    config.request_time_limit = std::chrono::milliseconds(1000);
    Device devices[2] = {{"A"}, {"B"}};
    for (auto& d : devices) {
        ASSERT_TRUE(storage::prepare_storage(d.env).ok());
        ASSERT_TRUE(write_refresh_token(d.env, google.issue_refresh_token(kAccount)).ok());
        ASSERT_TRUE(write_account_email(d.env, kAccount).ok());
    }
    std::vector<std::string> log;
    std::set<std::string> created, dropped;
    int next_marker = 0, next_book = 0;
    const char* endpoints[] = {"list", "download", "create", "update", "delete", "token"};

    auto everywhere = [&] {
        std::set<std::string> alive;
        for (auto& d : devices)
            for (auto& [id, bytes] : d.books())
                for (auto& m : markers_of(bytes)) alive.insert(m);
        for (const auto& account : {kAccount, kOtherAccount})
            for (auto& f : google.drive_files(account))
                for (auto& m : markers_of(f.content)) alive.insert(m);
        return alive;
    };
    auto check = [&](const std::string& after) {
        const auto alive = everywhere();
        for (const auto& m : created) {
            if (!dropped.contains(m) && !alive.contains(m)) {
                std::string trail;
                for (auto& l : log) trail += "  " + l + "\n";
                FAIL() << "seed " << seed << ": marker " << m << " vanished after " << after << "\n" << trail;
            }
        }
    };
    auto trail = [&] {
        std::string out;
        for (auto& l : log) out += "  " + l + "\n";
        return out;
    };
    // Conflicts a device was shown and has not answered yet (its dialog
    // waits, or its book is blocked), answered later with the versions shown.
    std::map<std::string, std::vector<SyncConflict>> unanswered;
    bool may_defer = true;
    auto conflicts_of = [](const Json& answer) {
        std::vector<SyncConflict> out;
        if (answer.is_object())
            for (auto& c : answer["conflicts"])
                out.push_back({c["book_id"].get<std::string>(), c["title"].get<std::string>(),
                               {0, 0, c["local"]["hash"].get<std::string>()},
                               {0, 0, c["remote"]["hash"].get<std::string>()}});
        return out;
    };
    // Settles conflicts as the author would: keep this device's copy or
    // Drive's, now or (while failures run) later.
    std::function<void(Device&, const std::vector<SyncConflict>&)> settle = [&](Device& d,
                                                                              const std::vector<SyncConflict>& conflicts) {
        for (const auto& c : conflicts) {
            if (may_defer && chance(30)) {
                unanswered[d.name].push_back(c);
                log.push_back(d.name + " leaves the conflict of " + c.book_id + " unanswered");
                continue;
            }
            const bool keep_local = chance(50);
            // Markers of the losing side that the winner lacks are dropped by the author.
            const auto local_path = d.library() / (c.book_id + ".zpb");
            const std::string local = std::filesystem::exists(local_path) ? test::read_text(local_path) : "";
            std::set<std::string> remote_markers;
            for (auto& f : google.drive_files(d.account)) {
                auto meta = storage::read_book_metadata(f.content);
                if (meta && meta->id == c.book_id) remote_markers = markers_of(f.content);
            }
            const auto local_markers = local.empty() ? std::set<std::string>() : markers_of(local);
            const auto& loser = keep_local ? remote_markers : local_markers;
            const auto& winner = keep_local ? local_markers : remote_markers;
            std::set<std::string> lost;
            for (auto& m : loser)
                if (!winner.contains(m) && !dropped.contains(m)) lost.insert(m);
            dropped.insert(lost.begin(), lost.end());
            const Answer done = resolve_google_drive_conflict(d.env, config, c.book_id, keep_local ? "local" : "remote",
                                                              {c.local.hash, c.remote.hash});
            log.push_back(d.name + " resolves " + c.book_id + (keep_local ? " keeping local" : " keeping Drive") + ": " +
                          (done ? done->dump() : done.error()));
            // Nothing was settled (a side changed since it was shown, or a
            // failure before the kept copy was written: an answer lost after
            // the write still settled it): the losing side's markers are not
            // dropped after all.
            bool settled = done && done->is_null();
            if (!done) {
                const auto now_path = d.library() / (c.book_id + ".zpb");
                const std::string here = std::filesystem::exists(now_path) ? test::read_text(now_path) : "";
                for (auto& f : google.drive_files(d.account)) {
                    auto meta = storage::read_book_metadata(f.content);
                    if (meta && meta->id == c.book_id && f.content == here) settled = true;
                }
            }
            if (!settled)
                for (auto& m : lost) dropped.erase(m);
            if (done && !done->is_null()) settle(d, conflicts_of(*done));
        }
    };
    // What a device holds never loses a marker that no author dropped.
    struct Guard {
        std::function<void()> check;
        ~Guard() { check(); }
    };
    auto guard = [&](Device& d) {
        return Guard{[&d, &dropped, &trail, seed, books = d.books()] {
            auto after = d.books();
            for (auto& [id, bytes] : books) {
                if (!after.contains(id)) continue;
                const auto now = markers_of(after[id]);
                for (auto& m : markers_of(bytes)) {
                    if (!now.contains(m) && !dropped.contains(m)) {
                        ADD_FAILURE() << "seed " << seed << ": " << d.name << " lost " << m << " of " << id << "\n" << trail();
                        return;
                    }
                }
            }
        }};
    };
    auto inject = [&](bool failures) {
        if (failures && chance(5)) {
            const char* e = endpoints[random() % 6];
            // A rejection, a connection closed without an answer, or an
            // answer past the time-out of a request that was carried out.
            const int kind = random() % 3;
            google.script(e, kind == 0   ? test::FakeAnswer{500, R"({"error":{"message":"injected"}})"}
                             : kind == 1 ? test::FakeAnswer::dropped()
                                         : test::FakeAnswer::delayed(std::chrono::milliseconds(2000)));
            log.push_back(std::string(kind == 0 ? "failure" : kind == 1 ? "dropped connection" : "late answer") +
                          " injected at " + e);
        }
    };
    // Adds a book to Drive (the author's "Add to Google Drive"), settling a conflict it reports.
    auto add = [&](Device& d, const std::string& id, bool failures) {
        inject(failures);
        auto kept = guard(d);
        const Answer r = add_google_drive_book(d.env, config, id);
        log.push_back(d.name + " adds " + id + ": " + (r ? r->dump() : r.error()));
        if (r) settle(d, conflicts_of(*r));
        return r.ok();
    };
    // Removes a book from Drive. It drops nothing: what the deleted Drive
    // copies held is still on a device, and a copy added to Drive anew is
    // never taken over another device's edit.
    auto remove = [&](Device& d, const std::string& id) {
        ::testing::internal::CaptureStderr();
        const Answer r = remove_google_drive_book(d.env, config, id);
        (void)::testing::internal::GetCapturedStderr();
        log.push_back(d.name + " removes " + id + " from Drive: " + (r ? r->dump() : r.error()));
    };
    auto sign_in = [&](Device& d, const std::string& account) {
        d.account = account;
        ASSERT_TRUE(write_refresh_token(d.env, google.issue_refresh_token(account)).ok());
        ASSERT_TRUE(write_account_email(d.env, account).ok());
    };
    auto sync = [&](Device& d, bool failures) {
        inject(failures);
        Result<SyncResult> r = fail("");
        auto books = d.books();
        auto kept = guard(d);
        if (!books.empty() && chance(40)) {
            auto it = books.begin();
            std::advance(it, random() % books.size());
            r = sync_book_with_drive(d.env, config, it->first);
            log.push_back(d.name + " syncs " + it->first + ": " + (r ? sync_result_json(*r).dump() : r.error()));
        } else {
            r = sync_library_with_drive(d.env, config);
            log.push_back(d.name + " syncs the library: " + (r ? sync_result_json(*r).dump() : r.error()));
        }
        if (r) settle(d, r->conflicts);
        return r.ok();
    };

    for (int step = 0; step < steps; ++step) {
        Device& d = devices[random() % 2];
        const int roll = random() % 100;
        auto books = d.books();
        auto& waiting = unanswered[d.name];
        if (!waiting.empty() && chance(25)) {
            // The author answers a conflict shown a while ago, after work elsewhere.
            const SyncConflict c = waiting.front();
            waiting.erase(waiting.begin());
            auto kept = guard(d);
            log.push_back(d.name + " answers the conflict of " + c.book_id + " shown earlier");
            settle(d, {c});
        } else if (roll < 15 || books.empty()) {
            const std::string id = "book-" + std::to_string(seed) + "-" + std::to_string(next_book++);
            const std::string m = "m" + std::to_string(next_marker++);
            d.save(id, chance(30) ? "O'Hara \\ C:\\Drafts " + id : "Book " + id, {m});
            created.insert(m);
            log.push_back(d.name + " creates " + id + " with " + m);
        } else if (roll < 50) {
            auto it = books.begin();
            std::advance(it, random() % books.size());
            auto markers = markers_of(it->second);
            const std::string m = "m" + std::to_string(next_marker++);
            markers.insert(m);
            const bool retitle = chance(10);
            d.save(it->first, retitle ? "Renamed " + m : storage::read_book_metadata(it->second)->title, markers);
            created.insert(m);
            log.push_back(d.name + " edits " + it->first + " adding " + m + (retitle ? " and a new title" : ""));
        } else if (roll < 55) {
            const std::string account = d.account == kAccount ? kOtherAccount : kAccount;
            sign_in(d, account);
            log.push_back(d.name + " signs in as " + account);
        } else if (roll < 60) {
            auto it = books.begin();
            std::advance(it, random() % books.size());
            remove(d, it->first);
        } else if (roll < 66) {
            // Mostly a book this device took out of Drive.
            std::vector<std::string> excluded;
            for (auto& id : load_sync_state(d.env).excluded_books)
                if (books.contains(id)) excluded.push_back(id);
            auto it = books.begin();
            std::advance(it, random() % books.size());
            add(d, !excluded.empty() && chance(80) ? excluded[random() % excluded.size()] : it->first, true);
        } else if (roll < 70) {
            // The author deletes a book on this device (never one kept out of
            // Drive, which only this device holds). What its copy held and no
            // other copy holds is dropped by the author; the rest must come back.
            const auto excluded = load_sync_state(d.env).excluded_books;
            std::vector<std::string> deletable;
            for (auto& [id, _] : books)
                if (!excluded.contains(id)) deletable.push_back(id);
            if (deletable.empty()) continue;
            const std::string id = deletable[random() % deletable.size()];
            const auto markers = markers_of(books[id]);
            ASSERT_TRUE(storage::delete_book(d.env, id).ok());
            const auto elsewhere = everywhere();
            for (auto& m : markers)
                if (!elsewhere.contains(m)) dropped.insert(m);
            log.push_back(d.name + " deletes " + id);
        } else {
            sync(d, true);
        }
        check("step " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }

    // Failures off, both on one account: a few rounds bring both devices and Drive together.
    google.clear_scripts();
    may_defer = false;
    for (auto& d : devices) {
        auto waiting = std::move(unanswered[d.name]);
        auto kept = guard(d);
        settle(d, waiting);
    }
    config.request_time_limit = google.config().request_time_limit;
    for (auto& d : devices) {
        if (d.account != kAccount) sign_in(d, kAccount);
    }
    // Every book back in Drive backup.
    for (auto& d : devices) {
        const auto excluded = load_sync_state(d.env).excluded_books;
        for (const auto& id : excluded) ASSERT_TRUE(add(d, id, false)) << trail();
        ASSERT_TRUE(load_sync_state(d.env).excluded_books.empty());
    }
    bool quiet = false;
    for (int round = 0; round < 8 && !quiet; ++round) {
        quiet = true;
        for (auto& d : devices) {
            auto r = sync_library_with_drive(d.env, config);
            ASSERT_TRUE(r.ok()) << r.error();
            log.push_back(d.name + " final sync: " + sync_result_json(*r).dump());
            if (r->downloaded || !r->conflicts.empty()) quiet = false;
            settle(d, r->conflicts);
        }
        check("final round " + std::to_string(round));
    }
    const auto a = devices[0].books(), b = devices[1].books();
    EXPECT_EQ(differing(a, b), std::vector<std::string>()) << "seed " << seed << ": the devices differ";
    std::map<std::string, std::string> drive;
    for (auto& f : google.drive_files(kAccount)) drive[storage::read_book_metadata(f.content)->id] = f.content;
    EXPECT_EQ(differing(a, drive), std::vector<std::string>()) << "seed " << seed << ": device and Drive differ";
    google.clear_requests();
    for (auto& d : devices) {
        auto r = sync_library_with_drive(d.env, config);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(sync_result_json(*r).dump(), R"({"conflicts":[],"downloaded":0})") << "seed " << seed;
    }
    for (const auto& r : google.requests()) {
        EXPECT_TRUE(r.method == "GET" || r.path == "/token") << "seed " << seed << ": " << r.method << " " << r.path;
    }
}

TEST(TwoDevices, RandomWorkNeverLosesAnEditAndEndsInStep) {
    unsigned first = 1, count = 4;
    if (const char* seeds = std::getenv("ZP_SYNC_SEEDS")) {
        std::sscanf(seeds, "%u:%u", &first, &count);
    }
    for (unsigned seed = first; seed < first + count && !::testing::Test::HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        run_seed(seed, 120);
    }
}

}  // namespace
}  // namespace zp::drive
