/*
 * Gives each test its own folder under the system temporary directory, made by mkdtemp and removed
 * with its contents on destruction. Also provides whole-file text read and write helpers that
 * throw std::runtime_error on failure.
 */
#include "tests/cpp/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zp::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder,
    // so pattern then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zp-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Every call takes an error_code, so the destructor never throws; anything that cannot be
    // opened or removed is simply left behind.
    std::error_code ignored;
    // Tests may leave folders without write permission behind; open them up first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace zp::test
