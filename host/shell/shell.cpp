#include "host/shell/shell.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "host/bridge_endpoint.h"
#include "host/shell/browser_opener_gtk.h"
#include "host/exit_path.h"
#include "host/gpu_rendering.h"
#include "host/instance_id.h"
#include "host/shell/folder_picker_gtk.h"
#include "host/shell/key_press_tally.h"
#include "host/shell/main_thread.h"
#include "host/shell/page_editing_gtk.h"
#include "host/shell/save_file_picker_gtk.h"
#include "host/shell/page_guard.h"
#include "host/shell/scheme.h"
#include "host/shell/script_dialogs_gtk.h"
#include "host/shell/window_background_gtk.h"
#include "host/task_pool.h"
#include "host/page_set.h"
#include "platform/exit_signal.h"
#include "platform/folder_lock.h"
#include "platform/private_directories.h"
#include "platform/secret_store.h"
#include "drive/sign_in.h"
#include "platform/uuid.h"
#include "storage/commands.h"
#include "storage/data_dir.h"
#include "storage/storage_location.h"

namespace zp {
namespace {

struct Shell {
    AppContext context;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<platform::SecretStore> secrets;
    std::unique_ptr<shell::GtkFolderPicker> picker;
    std::unique_ptr<shell::GtkSaveFilePicker> save_picker;
    shell::GioBrowserOpener browser;
    platform::ExitSignal exit_signal;
    std::vector<platform::ExitSignal::Registration> cancels_at_exit;
    TaskPool pool;
    Services services;
    std::unique_ptr<BridgeEndpoint> bridge;
    std::string bridge_script;  // the context's, with this run's sender token
    bool destroy_queued = false;
    // A close request came while the page's process was unresponsive; it is
    // passed to the page once the page answers again.
    bool close_held_while_busy = false;
    // When the window last took a key or a button press for the page
    // (monotonic microseconds).
    gint64 last_input_us = 0;
    // Keys the window has taken for the page since it was loaded.
    shell::KeyPressTally keys_for_page;
};

std::optional<std::string> queue_destroy(Shell* shell) {
    if (!shell->window) return "runtime error: failed to send message to the webview";
    if (!shell->destroy_queued) {
        shell->destroy_queued = true;
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* s = static_cast<Shell*>(data);
                if (s->window) gtk_widget_destroy(s->window);
                return G_SOURCE_REMOVE;
            },
            shell);
    }
    return std::nullopt;
}

// Takes the long argument texts the bridge script sends in the message's
// "bulk" object out of the message, each turned into UTF-8 once: written into
// the message's JSON and parsed back, a book's text costs the window's main
// thread several passes over megabytes. A "bulk" that holds anything but
// texts stays in the message, where the endpoint refuses it.
BridgeEndpoint::BulkTexts take_bulk_texts(JSCValue* message) {
    BridgeEndpoint::BulkTexts texts;
    if (!jsc_value_is_object(message) || !jsc_value_object_has_property(message, "bulk")) return texts;
    JSCValue* bulk = jsc_value_object_get_property(message, "bulk");
    gchar** names = jsc_value_is_object(bulk) && !jsc_value_is_array(bulk) ? jsc_value_object_enumerate_properties(bulk)
                                                                           : nullptr;
    bool all_texts = names != nullptr;
    for (gchar** name = names; name && *name && all_texts; ++name) {
        JSCValue* text = jsc_value_object_get_property(bulk, *name);
        // As bytes: a text may hold U+0000, where a C string would end.
        GBytes* utf8 = jsc_value_is_string(text) ? jsc_value_to_string_as_bytes(text) : nullptr;
        if (utf8) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(utf8, &size));
            texts.emplace_back(*name, std::string(data ? data : "", size));
            g_bytes_unref(utf8);
        } else {
            all_texts = false;
        }
        g_object_unref(text);
    }
    g_strfreev(names);
    g_object_unref(bulk);
    if (!all_texts) return {};
    jsc_value_object_delete_property(message, "bulk");
    return texts;
}

// Answers the page's message with the reply text. The text is handed to the
// engine by its length: the engine then copies it once, where from a C
// string it would first measure it and convert it to two bytes a character
// (the library's answer at start-up is megabytes).
void return_reply_text(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* v = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    JSCContext* js = jsc_value_get_context(value);
    auto answer_now = [&](const std::string& text) { return_reply_text(reply, js, text); };
    // Only the application's own pages reach the host.
    if (!shell->view || !is_app_uri(webkit_web_view_get_uri(shell->view))) {
        answer_now(BridgeEndpoint::encode(fail("the host answers only the application's own pages")));
        return TRUE;
    }
    BridgeEndpoint::BulkTexts bulk = take_bulk_texts(value);
    char* json = jsc_value_to_json(value, 0);
    std::string message = json ? json : "";
    g_free(json);
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    shell->bridge->handle(message, [js, reply](std::string text) {
        shell::run_on_main([js, reply, text = std::move(text)] {
            return_reply_text(reply, js, text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    }, std::move(bulk));
    return TRUE;
}

// Passes a close request to the page's listeners; after a busy spell or
// right after input, once the input still on its way has reached the page.
// False when none listens: the window may close.
bool ask_page_to_close(Shell* shell, bool after_input = false) {
    auto token = shell->bridge->hold_close();
    if (!token) return false;
    const std::string dispatch = after_input ? "__zeltoDispatchCloseAfterInput" : "__zeltoDispatchCloseRequested";
    // After input, the page also learns how many keys it should have seen.
    const std::string keys = after_input ? ", " + std::to_string(shell->keys_for_page.count()) : "";
    std::string script = "globalThis." + dispatch + " && globalThis." + dispatch + "(\"" + *token + "\"" + keys + ");";
    webkit_web_view_evaluate_javascript(shell->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

// A page that is only busy for a while must not lose its last edits to one
// click: the first close request while its process is unresponsive is held
// until it answers again. A second one closes the window, so a page that
// hangs for good can still be closed. Answers whether the window stays.
gboolean hold_close_while_busy(Shell* shell) {
    if (shell->close_held_while_busy) return FALSE;
    shell->close_held_while_busy = true;
    return TRUE;
}

// The page's process answers again, or has died: a held close request goes
// to the page now, or closes the window when nothing there can take it.
void release_close_held_while_busy(Shell* shell, bool page_alive) {
    if (!shell->close_held_while_busy || shell->destroy_queued) return;
    shell->close_held_while_busy = false;
    if (!page_alive || !ask_page_to_close(shell, true)) queue_destroy(shell);
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    if (webkit_web_view_get_is_web_process_responsive(view)) release_close_held_while_busy(static_cast<Shell*>(data), true);
}

// Input reaches the page one event at a time, each after the page took the
// one before; a close request asked for by script at once can overtake keys
// still on their way. Input this recent means some may still be queued.
constexpr gint64 kInputMayBeQueuedUs = 2'000'000;

gboolean note_input(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->last_input_us = g_get_monotonic_time();
    if (event->type == GDK_KEY_PRESS) {
        const GdkEventKey& key = event->key;
        shell->keys_for_page.note({key.time, key.keyval, key.hardware_keycode, key.state});
    }
    return FALSE;
}

// A page busy in long tasks may still count as responsive to the engine, and
// its close listener runs only once it is free. While it has not taken an
// earlier close request, a further one closes the window once the page has
// had a moment to take the first; sooner, it is the same request asked again.
// A page waiting on its own alert or confirm is not busy: the author answers
// it first.
enum class UntakenClose { None, Wait, Close };

UntakenClose untaken_close(Shell* shell) {
    const auto since = shell->bridge->close_untaken_since();
    if (!since || shell::script_dialog_open(shell->view)) return UntakenClose::None;
    return BridgeEndpoint::Clock::now() - *since >= BridgeEndpoint::kCloseUntakenLimit ? UntakenClose::Close
                                                                                         : UntakenClose::Wait;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->destroy_queued) return TRUE;
    if (shell->bridge->close_listeners() <= 0) return FALSE;
    switch (untaken_close(shell)) {
        case UntakenClose::Close:
            queue_destroy(shell);
            return TRUE;
        case UntakenClose::Wait:
            return TRUE;
        case UntakenClose::None:
            break;
    }
    if (!webkit_web_view_get_is_web_process_responsive(shell->view)) return hold_close_while_busy(shell);
    const bool input_may_be_queued =
        shell->last_input_us != 0 && g_get_monotonic_time() - shell->last_input_us < kInputMayBeQueuedUs;
    return ask_page_to_close(shell, input_may_be_queued) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* shell = static_cast<Shell*>(data);
    shell->bridge->page_gone();
    shell->keys_for_page.reset();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Shell*>(data)->bridge->page_gone();
    release_close_held_while_busy(static_cast<Shell*>(data), false);
}

void set_window_icon(GtkWindow* window, std::span<const EmbeddedFile> icons) {
    for (const auto& icon : icons) {
        auto png = decompress(icon);
        if (!png) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
        }
        g_object_unref(loader);
        return;
    }
}

WebKitWebView* create_web_view(Shell* shell) {
    std::string data = (shell->services.data_dir / "webview").string();
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + shell->context.identity.identifier;
    // The engine would make its cache folder readable by everyone; keep it private like the data folder.
    if (platform::create_private_directories(cache)) ::chmod(cache.c_str(), 0700);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    shell::register_app_scheme(web_context, shell->context.page_set);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* allow[] = {"zelto://app/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(shell->bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::zelto", G_CALLBACK(on_script_message), shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zelto", nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, nullptr));
    // Without a GPU the engine's accelerated path draws on a software
    // rasteriser: slower to the first frame and while typing than the CPU path.
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    shell::guard_web_view(view, web_context);
    g_object_unref(web_context);
    g_object_unref(content);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), shell);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), shell);
    return view;
}

// Once the window is gone: nothing more runs on the main loop, what waits is
// cancelled and running jobs get a short while to finish. When one is still
// running after that, the process ends at once rather than tear down what it
// uses.
void end_host_work(std::unique_ptr<Shell> shell) {
    shell::close_main_queue();
    if (!wind_down(shell->exit_signal, shell->pool)) end_process_now(0);
    shell.reset();
}

// Makes the shell and its window for the application's first activation.
Result<std::unique_ptr<Shell>> open_main_window(GtkApplication* app, AppContext context,
                                                const std::filesystem::path& data_dir, const GoogleAccess& google) {
    // This is the data folder's only instance: nothing else writes there now.
    storage::remove_interrupted_writes(data_dir);

    auto shell = std::make_unique<Shell>();
    shell->context = std::move(context);
    shell->secrets = storage::make_program_secret_store();
    shell->services.data_dir = data_dir;
    shell->services.secrets = shell->secrets.get();
    shell->services.pool = &shell->pool;
    shell->services.google = google.config;
    shell->services.browser = google.browser ? google.browser : &shell->browser;
    shell->services.exit_signal = &shell->exit_signal;
    // A sign-in waiting for the browser ends when the program does.
    shell->cancels_at_exit.push_back(shell->exit_signal.on_exit(drive::stop_sign_ins));
    Shell* raw = shell.get();
    // A fresh token per run, known only to the bridge script of the main frame.
    const std::string sender_token = platform::new_uuid_v4();
    shell->bridge_script = with_sender_token(shell->context.bridge_script, sender_token);
    shell->bridge =
        std::make_unique<BridgeEndpoint>(shell->services, [raw] { return queue_destroy(raw); }, sender_token);

    const WindowConfig& w = shell->context.window;
    GtkWidget* window = gtk_application_window_new(app);
    if (!window) return fail("the window could not be created");
    shell->window = window;
    gtk_widget_set_name(window, w.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
    set_window_icon(GTK_WINDOW(window), shell->context.icons);
    shell->picker = std::make_unique<shell::GtkFolderPicker>(GTK_WINDOW(window));
    shell->services.folder_picker = shell->picker.get();
    shell->save_picker = std::make_unique<shell::GtkSaveFilePicker>(GTK_WINDOW(window));
    shell->services.save_picker = shell->save_picker.get();

    shell->view = create_web_view(raw);
    shell::install_page_editing(shell->view);
    shell::install_script_dialogs(GTK_WINDOW(window), shell->view, w.title);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell->view));
    shell::keep_window_background(GTK_WINDOW(window), shell->view,
                                  shell::window_background_file(shell->context.identity.identifier.c_str()));
    for (const char* input : {"key-press-event", "key-release-event", "button-press-event"})
        g_signal_connect(shell->view, input, G_CALLBACK(note_input), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), raw);
    // With its only window gone the application's run ends.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* s = static_cast<Shell*>(data);
                         s->window = nullptr;
                         // No command may wait for a dialog of a window that is gone.
                         s->save_picker->close_all();
                     }),
                     raw);

    std::string start = std::string(app_origin) + "/" + w.start_page;
    webkit_web_view_load_uri(shell->view, start.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return shell;
}

// The lock file in the data folder that the running program holds.
constexpr char kDataFolderLockName[] = "instance.lock";

struct Launch {
    std::optional<AppContext> context;  // until the window is made
    GoogleAccess google;
    std::unique_ptr<Shell> shell;
    std::optional<std::string> failure;
    int lock = -1;  // the data folder's lock file, held while the program runs
};

// Without a session bus two starts on one data folder cannot find each
// other: the second learns from the data folder's lock that the library is
// open elsewhere, says so and ends without touching anything.
void say_library_open_elsewhere(const std::string& title) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                               "This library is already open in another Zelto Pennet window.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             "Go on writing in that window. Nothing was changed here.");
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// The first activation opens the window; every later one (a second start on
// the same data folder hands over to this instance) brings it forward.
void on_activate(GtkApplication* app, gpointer data) {
    auto* launch = static_cast<Launch*>(data);
    if (launch->shell) {
        if (launch->shell->window) gtk_window_present(GTK_WINDOW(launch->shell->window));
        return;
    }
    if (!launch->context) return;
    // Made when it can be; a data folder that cannot be made does not keep
    // the window from opening: the storage commands answer why, and the page
    // shows it.
    auto data_dir = storage::program_data_dir();
    if (!data_dir) {
        launch->failure = data_dir.error();
        return;
    }
    // A lock that cannot be taken (no data folder) keeps nothing from opening.
    if (auto lock = platform::take_lock_file(*data_dir / kDataFolderLockName); lock && *lock < 0) {
        say_library_open_elsewhere(launch->context->window.title);
        launch->context.reset();
        return;
    } else if (lock) {
        launch->lock = *lock;
    }
    auto opened = open_main_window(app, std::move(*launch->context), *data_dir, launch->google);
    launch->context.reset();
    if (!opened) {
        launch->failure = opened.error();
        return;
    }
    launch->shell = std::move(*opened);
}

}  // namespace

Result<Unit> run_application(AppContext context, GoogleAccess google) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK: cannot open display");
    auto data_dir = storage::application_data_dir_path();
    if (!data_dir) return data_dir.take_error();

    // One instance per data folder: a second start on it finds the first on
    // the session bus, asks it to bring its window forward and ends, having
    // touched nothing. (Without a session bus the data folder's lock tells
    // it the library is open elsewhere: on_activate.)
    const auto usual_data_dir = std::filesystem::path(g_get_home_dir()) / ".local" / "share" / context.identity.identifier;
    const std::string id = instance_id(context.identity.identifier, *data_dir, usual_data_dir);
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    Launch launch;
    launch.context = std::move(context);
    launch.google = google;
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &launch);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::string text = error ? error->message : "the application could not be registered";
        g_clear_error(&error);
        g_object_unref(app);
        return fail(std::move(text));
    }
    g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    if (launch.failure) return fail(std::move(*launch.failure));
    if (launch.shell) end_host_work(std::move(launch.shell));
    return Unit{};
}

}  // namespace zp
