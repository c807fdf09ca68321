#pragma once
// The record text each book file was last written with from the page, under
// the name the page gave that write, so that the page's next save of the book
// can send only what changed. Kept for the few books written last; a save
// whose text is not kept any more sends the whole text again.
#include <filesystem>
#include <memory>
#include <string>

namespace zp::storage {

// Keeps `text` as what the book file at `path` was written with, named
// `name`, in place of what it kept for that path before.
void keep_saved_text(const std::filesystem::path& path, std::string name, std::string text);

// The text kept for the path under that name, or nothing.
std::shared_ptr<const std::string> saved_text(const std::filesystem::path& path, const std::string& name);

void forget_saved_text(const std::filesystem::path& path);

}  // namespace zp::storage
