#include "storage/storage_location.h"

#include <sys/stat.h>

#include "platform/atomic_write.h"
#include "platform/private_directories.h"
#include "platform/read_file.h"
#include "platform/utf8.h"
#include "storage/import_books.h"

namespace zp::storage {

Result<std::filesystem::path> storage_json_path(const Env& env) {
    if (auto created = platform::create_private_directories(env.data_dir); !created) return created.take_error();
    return env.data_dir / "storage.json";
}

std::filesystem::path library_folder(const Env& env) { return env.data_dir / kLibraryFolderName; }

void remove_interrupted_writes(const std::filesystem::path& data_dir) {
    platform::remove_stale_temporary_files(data_dir);
    platform::remove_stale_temporary_files(data_dir / kLibraryFolderName);
}

namespace {

// Whether the file at the path is already exactly what a write would leave:
// a regular file of its own (no link), private to its owner, holding these bytes.
bool holds_already(const std::filesystem::path& path, const Result<std::string>& bytes, std::string_view wanted) {
    if (!bytes || *bytes != wanted) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600;
}

}  // namespace

Result<Config> prepare_storage(const Env& env) {
    const auto library = library_folder(env);
    if (auto created = platform::create_private_directories(library); !created) return created.take_error();

    auto path = storage_json_path(env);
    if (!path) return path.take_error();
    // A missing or damaged storage.json counts as no configuration.
    const auto bytes = platform::read_whole_file(*path);
    if (bytes) {
        if (auto config = config_from_json(*bytes); config && !config->managed) {
            if (auto imported = import_book_files(config->folder, library); !imported) return imported.take_error();
        }
    }

    Config prepared{platform::lossy_utf8(library.native()), true, false};
    // Written only when it would change: a save then flushes one file, not two.
    const std::string json = config_to_json(prepared);
    if (holds_already(*path, bytes, json)) return prepared;
    if (auto written = platform::write_file_atomically(*path, json); !written) return written.take_error();
    return prepared;
}

}  // namespace zp::storage
