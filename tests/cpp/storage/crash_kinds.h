#pragma once
// The kinds of write the crash test interrupts. Each kind makes numbered
// writes through the host's own writer (in the child), and reads back which
// numbered content its file holds (in the test), refusing anything partial or
// never written. To cover another kind of file, add a row to crash_kinds().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "storage/env.h"

namespace zp::test {

struct CrashKind {
    std::string_view name;
    // The write numbered `number`; the error text when it fails.
    Result<Unit> (*write)(const storage::Env& env, std::uint64_t number);
    // The number whose content the kind's file holds now; nothing while the
    // kind has no file; an error text when the file is partial or holds
    // content that was never written.
    Result<std::optional<std::uint64_t>> (*read)(const storage::Env& env);
    // A file that the write numbered `number` creates under its final name.
    // Some kills land the moment it appears, when a careless writer would
    // have it partial. May be null.
    std::filesystem::path (*appears)(const storage::Env& env, std::uint64_t number) = nullptr;
    // Between rounds, in the test: removes what earlier rounds left that the
    // next one does not need, so rounds stay as quick as the first. May be null.
    void (*tidy)(const storage::Env& env) = nullptr;
};

std::span<const CrashKind> crash_kinds();
const CrashKind* find_crash_kind(std::string_view name);

}  // namespace zp::test
