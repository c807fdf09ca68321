/*
 * Wraps each Drive job of the page in its local steps and shapes the job's result into the page's
 * answer. run_job turns any exception from a job into a failed Result behind the command's prefix.
 * Removal works differently: it first saves the exclusion under the state lock, keeping a copy of
 * the state as it stood, then passes that copy to the job, and reports every job failure as a
 * {"deleted":false,"error"} answer plus one line on standard error instead of failing.
 */
#include "drive/drive_commands.h"

#include <cstdio>
#include <exception>

#include "drive/sync_state.h"
#include "drive/sync_steps.h"
#include "storage/book_files.h"

namespace zp::drive {
namespace {

// Runs a job; an exception out of it becomes an error text behind the prefix.
template <class Job>
auto run_job(const std::string& prefix, Job&& job) -> decltype(job()) {
    try {
        return job();
    } catch (const std::exception& e) {
        return fail(prefix + e.what());
    } catch (...) {
        // A thrown value that is not a std::exception has no what(), so a fixed text is used.
        return fail(prefix + "unknown failure");
    }
}

void print_line(const std::string& line) {
    // One write, so that lines of jobs ending together never mix.
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Answer sync_google_drive(const storage::Env& env, const GoogleConfig& config, const LibrarySyncJob& job) {
    auto result = run_job("Google Drive sync worker failed: ", [&] { return job(env, config); });
    if (!result) return result.take_error();
    return sync_result_json(*result);
}

Answer sync_google_drive_book(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                              const BookSyncJob& job) {
    auto result = run_job("Google Drive book sync worker failed: ", [&] { return job(env, config, book_id); });
    if (!result) return result.take_error();
    return sync_result_json(*result);
}

Answer add_google_drive_book(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                             const AddJob& job) {
    // The local book is read before the job; a failure here is answered with the read's own error,
    // without the worker prefix.
    auto local = read_local_book(env, book_id);
    if (!local) return local.take_error();

    const std::string prefix = "Google Drive upload worker failed: ";
    auto result = run_job(prefix, [&] { return job(env, config, book_id, local->title, local->bytes); });
    if (!result) return result.take_error();
    // No download and no conflict means the book is uploaded or already identical on Drive,
    // answered as null.
    if (result->downloaded == 0 && result->conflicts.empty()) return Json(nullptr);
    return sync_result_json(*result);
}

Answer remove_google_drive_book(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                                const RemoveJob& job) {
    if (!storage::is_valid_book_id(book_id)) return fail("Invalid book id");
    GoogleDriveSyncState before;
    // One update saves the exclusion and the dropped agreements together, and before is copied
    // from the state inside the same locked update.
    auto excluded = update_sync_state(env, [&](GoogleDriveSyncState& state) {
        before = state;
        // The Drive copies go: no account keeps an agreement with them.
        state.files.erase(book_id);
        for (auto& [_, agreements] : state.accounts) agreements.erase(book_id);
        for (auto& [_, sent] : state.unconfirmed) sent.erase(book_id);
        state.excluded_books.insert(book_id);
        // Runs under the state lock, as note_drive_removal requires, so an add running at the same
        // time leaves the book out.
        note_drive_removal(book_id);
    });
    if (!excluded) return excluded.take_error();

    const std::string worker_prefix = "Google Drive deletion worker failed: ";
    std::string error;
    try {
        auto removal = job(env, config, book_id, before);
        // Not kept: answers the deleted flag alone, false meaning Drive held no copy; a download
        // adds downloaded 1 so the page reloads the library.
        if (removal && !removal->kept) {
            if (!removal->downloaded) return Json(removal->deleted);
            return Json{{"deleted", removal->deleted}, {"downloaded", 1}};
        }
        // Kept is an answer, not a failure, and a download may still have happened before it.
        if (removal) {
            error = "Its Google Drive copy holds changes this device does not have, and this device's copy changed "
                    "too, so the Drive copy was kept. Add the book to Google Drive again to choose which version "
                    "to keep.";
            Json answer{{"deleted", false}, {"error", error}};
            if (removal->downloaded) answer["downloaded"] = 1;
            return answer;
        }
        error = removal.error();
        print_line("Google Drive deletion could not be completed: " + error);
    } catch (const std::exception& e) {
        error = worker_prefix + e.what();
        print_line(error);
    } catch (...) {
        error = worker_prefix + "unknown failure";
        print_line(error);
    }
    // Every failure reaches this answer after the exclusion was already saved, so the book stays
    // excluded.
    Json answer = Json::object();
    answer["deleted"] = false;
    answer["error"] = error;
    return answer;
}

Answer resolve_google_drive_conflict(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                                     const std::string& keep, const ShownVersions& shown, const ResolveJob& job) {
    // The choice is checked before the job runs, so an invalid one touches nothing.
    if (keep != "local" && keep != "remote") return fail("Invalid conflict choice");
    auto resolved =
        run_job("Google Drive conflict worker failed: ", [&] { return job(env, config, book_id, keep, shown); });
    if (!resolved) return resolved.take_error();
    if (resolved->conflicts.empty() && resolved->downloaded == 0) return Json(nullptr);
    return sync_result_json(*resolved);
}

}  // namespace zp::drive
