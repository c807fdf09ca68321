#pragma once
// Where the host keeps its files: storage.json in the application data
// directory, and the library folder ".zelto-books" beside it.
#include <filesystem>

#include "platform/result.h"
#include "storage/config.h"
#include "storage/env.h"

namespace zp::storage {

inline constexpr char kLibraryFolderName[] = ".zelto-books";

// Creates the application data directory (with missing parents, mode 0700)
// and answers the path of storage.json in it.
Result<std::filesystem::path> storage_json_path(const Env& env);

// The library folder: the application data directory joined with ".zelto-books".
// Storage commands use this path once prepare_storage has succeeded (the
// Config holds the same path as text, with any invalid UTF-8 replaced).
std::filesystem::path library_folder(const Env& env);

// Removes what writes cut short by a crash left in the application data
// directory and the library folder (temporary files of the atomic write's
// naming). For the program's start, before anything writes there.
void remove_interrupted_writes(const std::filesystem::path& data_dir);

// Makes sure the library folder exists, imports the book files of a folder
// recorded by configure_storage, and rewrites storage.json so that it names
// the library folder (managed, sync false). Answers that Config; its folder
// is the library folder every storage command uses.
Result<Config> prepare_storage(const Env& env);

}  // namespace zp::storage
