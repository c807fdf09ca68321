// The page command set: names, argument keys and kinds in the order they are
// taken, where each runs, and the body that answers it.
#include "host/router.h"
#include "drive/drive_commands.h"
#include "drive/connection_files.h"
#include "drive/google_config.h"
#include "drive/sign_in.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "export/save_compiled_export.h"
#include "storage/commands.h"

namespace zp {
namespace {

const std::string& text_arg(const std::vector<ArgValue>& a, size_t i) { return std::get<std::string>(a[i]); }
const std::optional<std::string>& optional_arg(const std::vector<ArgValue>& a, size_t i) {
    return std::get<std::optional<std::string>>(a[i]);
}
bool flag_arg(const std::vector<ArgValue>& a, size_t i) { return std::get<bool>(a[i]); }

storage::Env storage_env(const CallContext& c) { return storage::Env{c.services.data_dir, c.services.secrets}; }

const drive::GoogleConfig& google(const CallContext& c) {
    return c.services.google ? *c.services.google : drive::built_in_google_config();
}

// A Drive body never ends the program: an exception inside it becomes its
// answer (the given fallback, or a text naming what failed).
template <class F>
Answer guarded(F&& body, std::optional<Json> fallback = std::nullopt) {
    try {
        return body();
    } catch (const std::exception& e) {
        if (fallback) return *fallback;
        return fail(std::string("Google Drive failed unexpectedly: ") + e.what());
    } catch (...) {
        if (fallback) return *fallback;
        return fail("Google Drive failed unexpectedly");
    }
}

Answer close_after_save(const CallContext& c) {
    if (auto error = c.call.destroy_window()) return fail(*error);
    return Json(nullptr);
}

std::vector<CommandSpec> build_table() {
    const auto text = ArgKind::text;
    const auto optional_text = ArgKind::optional_text;
    const auto flag = ArgKind::flag;
    const auto plain = Runs::plain;
    const auto async = Runs::async;
    const auto app = Handle::application;
    std::vector<CommandSpec> t = {
        {"storage_configured", plain, app, {}, [](auto& c, auto&) { return storage::storage_configured(storage_env(c)); }},
        {"storage_folder", plain, app, {}, [](auto& c, auto&) { return storage::storage_folder(storage_env(c)); }},
        {"storage_sync_mode", plain, app, {}, [](auto& c, auto&) { return storage::storage_sync_mode(storage_env(c)); }},
        {"configure_storage", plain, app, {{"folder", text}, {"sync", flag}},
         [](auto& c, auto& a) { return storage::configure_storage(storage_env(c), text_arg(a, 0), flag_arg(a, 1)); }},
        {"choose_backup_folder", plain, Handle::none, {},
         [](auto& c, auto&) -> Answer {
             if (!c.services.folder_picker) return Json(nullptr);
             return storage::choose_backup_folder(*c.services.folder_picker);
         }},
        {"save_book", plain, app, {{"bookId", text}, {"book", text}, {"passphrase", optional_text}, {"keepAs", optional_text}},
         [](auto& c, auto& a) {
             return storage::save_book(storage_env(c), text_arg(a, 0), text_arg(a, 1), optional_arg(a, 2), optional_arg(a, 3));
         }},
        {"save_book_edits", plain, app,
         {{"bookId", text}, {"base", text}, {"edits", text}, {"keepAs", text}, {"passphrase", optional_text}},
         [](auto& c, auto& a) {
             return storage::save_book_edits(storage_env(c), text_arg(a, 0), text_arg(a, 1), text_arg(a, 2), text_arg(a, 3),
                                             optional_arg(a, 4));
         }},
        // With withLeftOut the answer also names the book files left out;
        // with outline each record comes with only what the library's cards show.
        // Read on the pool: a library of megabytes would hold the window's
        // main thread, and with it the page's own files, while it is read.
        {"load_books", async, app,
         {{"passphrase", optional_text}, {"withLeftOut", ArgKind::optional_flag}, {"outline", ArgKind::optional_flag}},
         [](auto& c, auto& a) {
             return flag_arg(a, 1) ? storage::load_books_reporting(storage_env(c), optional_arg(a, 0), flag_arg(a, 2))
                                   : storage::load_books(storage_env(c), optional_arg(a, 0), flag_arg(a, 2));
         }},
        {"load_book", plain, app, {{"bookId", text}, {"passphrase", optional_text}},
         [](auto& c, auto& a) { return storage::load_book(storage_env(c), text_arg(a, 0), optional_arg(a, 1)); }},
        {"delete_book", plain, app, {{"bookId", text}},
         [](auto& c, auto& a) { return storage::delete_book(storage_env(c), text_arg(a, 0)); }},
        {"load_legacy_book", plain, app, {{"passphrase", optional_text}},
         [](auto& c, auto& a) { return storage::load_legacy_book(storage_env(c), optional_arg(a, 0)); }},
        {"delete_legacy_book", plain, app, {}, [](auto& c, auto&) { return storage::delete_legacy_book(storage_env(c)); }},
        {"close_after_save", plain, Handle::calling_window, {}, [](auto& c, auto&) { return close_after_save(c); }},
        // False in a build with the placeholder Google client: the page says
        // sign-in is not configured instead of offering it.
        {"google_sign_in_configured", plain, Handle::none, {},
         [](auto& c, auto&) { return Answer(Json(drive::google_sign_in_configured(google(c)))); }},
        {"google_drive_connected", plain, app, {},
         [](auto& c, auto&) { return guarded([&] { return drive::google_drive_connected(storage_env(c)); }, Json(false)); }},
        // The three may wait for Google (the sign-in for the browser, up to
        // minutes): they run on the pool so the window never freezes.
        {"google_drive_account_email", async, app, {},
         [](auto& c, auto&) {
             return guarded([&] { return drive::google_drive_account_email(storage_env(c), google(c)); }, Json(nullptr));
         }},
        {"disconnect_google_drive", async, app, {},
         [](auto& c, auto&) { return guarded([&] { return drive::disconnect_google_drive(storage_env(c), google(c)); }); }},
        {"sign_in_google_drive", async, app, {},
         [](auto& c, auto&) {
             return guarded([&] { return drive::sign_in_google_drive(storage_env(c), google(c), c.services.browser); });
         }},
        {"google_drive_excluded_books", plain, app, {},
         [](auto& c, auto&) { return drive::google_drive_excluded_books(storage_env(c)); }},
        {"google_drive_auto_sync_enabled", plain, app, {},
         [](auto& c, auto&) { return drive::google_drive_auto_sync_enabled(storage_env(c)); }},
        {"set_google_drive_auto_sync", plain, app, {{"enabled", flag}},
         [](auto& c, auto& a) { return drive::set_google_drive_auto_sync(storage_env(c), flag_arg(a, 0)); }},
        {"sync_google_drive", async, app, {},
         [](auto& c, auto&) { return drive::sync_google_drive(storage_env(c), google(c)); }},
        {"sync_google_drive_book", async, app, {{"bookId", text}},
         [](auto& c, auto& a) { return drive::sync_google_drive_book(storage_env(c), google(c), text_arg(a, 0)); }},
        {"save_compiled_export", async, Handle::none, {{"title", text}, {"extension", text}, {"contentBase64", text}},
         [](auto& c, auto& a) {
             return exporting::save_compiled_export(c.services.save_picker, text_arg(a, 0), text_arg(a, 1), text_arg(a, 2));
         }},
        // The answers of these three (null, a sync result, true/false or an
        // object naming a failed removal) are described in drive/drive_commands.h.
        {"resolve_google_drive_conflict", async, app,
         {{"bookId", text}, {"keep", text}, {"localHash", text}, {"remoteHash", text}},
         [](auto& c, auto& a) {
             return drive::resolve_google_drive_conflict(storage_env(c), google(c), text_arg(a, 0), text_arg(a, 1),
                                                         {text_arg(a, 2), text_arg(a, 3)});
         }},
        {"remove_google_drive_book", async, app, {{"bookId", text}},
         [](auto& c, auto& a) { return drive::remove_google_drive_book(storage_env(c), google(c), text_arg(a, 0)); }},
        {"add_google_drive_book", async, app, {{"bookId", text}},
         [](auto& c, auto& a) { return drive::add_google_drive_book(storage_env(c), google(c), text_arg(a, 0)); }},
    };
    return t;
}

}  // namespace

std::span<const CommandSpec> command_table() {
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

}  // namespace zp
