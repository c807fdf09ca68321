/*
 * Keeps, for each book file path, the last record text the page wrote there, under that write's
 * name, in one process-wide list guarded by a single mutex. keep_saved_text replaces whatever the
 * path had and evicts the oldest entry once four are held; saved_text must match both the path and
 * the name; forget_saved_text drops the path's entry. Texts are handed out as shared pointers to
 * const strings, so a caller still holding one can read it after its entry is replaced or dropped.
 */
#include "storage/saved_texts.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zp::storage {
namespace {

// A book's text is megabytes: only the books written last are kept, the
// newest last.
constexpr std::size_t kBooksKept = 4;

struct Kept {
    std::filesystem::path path;
    std::string name;
    std::shared_ptr<const std::string> text;
};

std::mutex& kept_lock() {
    static std::mutex lock;
    return lock;
}

std::vector<Kept>& kept_texts() {
    static std::vector<Kept> kept;
    return kept;
}

void erase_path(std::vector<Kept>& kept, const std::filesystem::path& path) {
    std::erase_if(kept, [&](const Kept& entry) { return entry.path == path; });
}

}  // namespace

void keep_saved_text(const std::filesystem::path& path, std::string name, std::string text) {
    // The text is moved into its shared string before the lock is taken, which keeps the
    // allocation out of the critical section.
    auto shared = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(kept_lock());
    auto& kept = kept_texts();
    erase_path(kept, path);
    // The path's own entry is erased first, so rewriting a kept book never evicts another one.
    // Only with four other paths kept is the front, the oldest, dropped, so the list holds at most
    // four entries.
    if (kept.size() >= kBooksKept) kept.erase(kept.begin());
    kept.push_back(Kept{path, std::move(name), std::move(shared)});
}

std::shared_ptr<const std::string> saved_text(const std::filesystem::path& path, const std::string& name) {
    std::lock_guard lock(kept_lock());
    const auto& kept = kept_texts();
    auto found = std::find_if(kept.begin(), kept.end(),
                              [&](const Kept& entry) { return entry.path == path && entry.name == name; });
    return found == kept.end() ? nullptr : found->text;
}

void forget_saved_text(const std::filesystem::path& path) {
    std::lock_guard lock(kept_lock());
    erase_path(kept_texts(), path);
}

}  // namespace zp::storage
