#include "storage/storage_location.h"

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

Result<Config> read_config(const Env& env) {
    auto path = storage_json_path(env);
    if (!path) return path.take_error();
    auto bytes = platform::read_whole_file(*path);
    if (!bytes) return bytes.take_error();
    return config_from_json(*bytes);
}

Result<Config> prepare_storage(const Env& env) {
    const auto library = library_folder(env);
    if (auto created = platform::create_private_directories(library); !created) return created.take_error();

    // A missing or damaged storage.json counts as no configuration.
    if (auto config = read_config(env); config && !config->managed) {
        if (auto imported = import_book_files(config->folder, library); !imported) return imported.take_error();
    }

    Config prepared{platform::lossy_utf8(library.native()), true, false};
    auto path = storage_json_path(env);
    if (!path) return path.take_error();
    if (auto written = platform::write_file_atomically(*path, config_to_json(prepared)); !written)
        return written.take_error();
    return prepared;
}

}  // namespace zp::storage
