/*
 * Host commands over the storage settings. The read commands each run prepare_storage first, so
 * the library folder exists and storage.json names it before they answer from the prepared Config.
 * configure_storage records a chosen folder as unmanaged, for the next preparation to import its
 * book files. The rest let the user pick a backup folder, locate the program's data directory and
 * build its secret store.
 */
#include "storage/commands.h"

#include "platform/atomic_write.h"
#include "platform/private_directories.h"
#include "platform/secret_service_store.h"
#include "platform/utf8.h"
#include "storage/data_dir.h"
#include "storage/storage_location.h"

namespace zp::storage {

Answer storage_configured(const Env& env) {
    auto config = prepare_storage(env);
    // A failed preparation answers false rather than an error.
    return Json(config.ok() && platform::is_existing_directory(library_folder(env)));
}

Answer storage_folder(const Env& env) {
    auto config = prepare_storage(env);
    if (!config) return config.take_error();
    return Json(config->folder);
}

Answer storage_sync_mode(const Env& env) {
    auto config = prepare_storage(env);
    if (!config) return config.take_error();
    return Json(config->sync);
}

Answer configure_storage(const Env& env, const std::string& folder, bool sync) {
    // The folder is checked before storage.json is even located, so a bad choice leaves the data
    // directory untouched.
    if (!platform::is_existing_directory(folder)) return fail("Choose a valid folder");
    const std::string bytes = config_to_json(Config{folder, false, sync});
    auto path = storage_json_path(env);
    if (!path) return path.take_error();
    if (auto written = platform::write_file_atomically(*path, bytes); !written) return written.take_error();
    return Json(nullptr);
}

Answer choose_backup_folder(platform::FolderPicker& picker) {
    const auto chosen = picker.choose_folder();
    if (!chosen) return Json(nullptr);
    return Json(platform::lossy_utf8(*chosen));
}

Result<std::filesystem::path> program_data_dir() {
    auto path = application_data_dir_path();
    if (!path) return path;
    (void)platform::create_private_directories(*path);
    return path;
}

std::unique_ptr<platform::SecretStore> make_program_secret_store() { return platform::make_secret_service_store(); }

}  // namespace zp::storage
