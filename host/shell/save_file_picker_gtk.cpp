/*
 * Runs GTK save and replace dialogs for a worker thread. wait_for registers a Pending request,
 * posts the opening of the dialog to the main loop and blocks on the request's promise. answer
 * settles each request once under the owner's mutex and drops it from pending_; dialog responses,
 * the question's destroy and close_all all go through it, and every later call does nothing.
 * Signal handlers hold their own shared reference, so the request outlives whichever ends first,
 * the caller or the dialog. After close_all, every new request answers cancelled at once.
 */
#include "host/shell/save_file_picker_gtk.h"

#include <future>

#include "host/shell/main_thread.h"
#include "platform/save_folder.h"

namespace zp::shell {

struct GtkSaveFilePicker::Outcome {
    // The default kind is cancelled, so Outcome{} is the cancel answer used throughout.
    enum class Kind { chosen, cancelled, failed } kind = Kind::cancelled;
    std::string text;  // the path, or the failure
};

struct GtkSaveFilePicker::Pending {
    GtkSaveFilePicker* owner = nullptr;
    std::promise<Outcome> promise;
    // It is set once, which keeps the promise from being set twice; std::promise throws on a
    // second set_value.
    bool answered = false;                    // guarded by the owner's mutex
    GtkFileChooserNative* chooser = nullptr;  // main loop only
    GtkWidget* question = nullptr;            // main loop only
};

namespace {

using PendingRef = std::shared_ptr<GtkSaveFilePicker::Pending>;

// This runs when the handler is disconnected or its instance finalized, and releases that
// handler's reference.
void delete_ref(gpointer data, GClosure*) { delete static_cast<PendingRef*>(data); }

// Connects a handler whose data is its own reference to the request.
void connect(gpointer instance, const char* signal, GCallback handler, const PendingRef& pending) {
    g_signal_connect_data(instance, signal, handler, new PendingRef(pending), delete_ref, GConnectFlags(0));
}

}  // namespace

void GtkSaveFilePicker::answer(const std::shared_ptr<Pending>& pending, Outcome outcome) {
    {
        std::lock_guard lock(mutex_);
        // A second answer is ignored: whichever comes first of a response, a destroy and close_all
        // wins.
        if (pending->answered) return;
        pending->answered = true;
        std::erase(pending_, pending);
    }
    pending->promise.set_value(std::move(outcome));
}

bool GtkSaveFilePicker::answered(const std::shared_ptr<Pending>& pending) {
    std::lock_guard lock(mutex_);
    return pending->answered;
}

GtkSaveFilePicker::Outcome GtkSaveFilePicker::wait_for(std::function<void(const std::shared_ptr<Pending>&)> open) {
    auto pending = std::make_shared<Pending>();
    pending->owner = this;
    auto future = pending->promise.get_future();
    {
        std::lock_guard lock(mutex_);
        // After close_all, the request is neither queued nor shown, and it answers cancelled.
        if (closed_) return Outcome{};
        pending_.push_back(pending);
    }
    run_on_main([this, pending, open = std::move(open)] {
        // close_all may answer the request between the posting and this turn; in that case no
        // dialog is opened.
        if (!answered(pending)) open(pending);
    });
    // This blocks until answer runs, so it must not be called on the main loop: there, open would
    // show the dialog and return, and this wait would stop the loop that has to answer it.
    return future.get();
}

Result<std::optional<std::string>> GtkSaveFilePicker::choose_save_path(const platform::SaveFileRequest& request) {
    // chosen gives the path, failed gives the error text, and cancelled, including an accept with
    // no local filename, gives an empty optional.
    Outcome outcome = wait_for([this, request](const std::shared_ptr<Pending>& p) { open_chooser(p, request); });
    switch (outcome.kind) {
        case Outcome::Kind::chosen:
            return std::optional<std::string>(outcome.text);
        case Outcome::Kind::failed:
            return fail(outcome.text);
        case Outcome::Kind::cancelled:
            break;
    }
    return std::optional<std::string>{};
}

bool GtkSaveFilePicker::confirm_replace(const std::string& path) {
    // Only the Replace button counts as yes; Cancel, closing the dialog and close_all all answer
    // no.
    return wait_for([this, path](const std::shared_ptr<Pending>& p) { open_question(p, path); }).kind ==
           Outcome::Kind::chosen;
}

void GtkSaveFilePicker::open_chooser(const std::shared_ptr<Pending>& pending, const platform::SaveFileRequest& request) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Save export", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    if (!chooser) {
        answer(pending, {Outcome::Kind::failed, "Could not open the save dialog"});
        return;
    }
    // Not modal, so the main window stays usable while the chooser is open.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.extension.c_str());
    // Example: the extension "csv" gives a filter named csv that matches *.csv.
    gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
    gtk_file_chooser_add_filter(files, filter);
    // Without a Documents folder the dialog starts at home, never in the program's working folder.
    const auto folder = platform::save_dialog_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
    if (folder) gtk_file_chooser_set_current_folder(files, folder->c_str());
    gtk_file_chooser_set_current_name(files, request.proposed_name.c_str());
    // Stored so that close_all can find and destroy the chooser; on_chooser_response clears it.
    pending->chooser = chooser;
    connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkSaveFilePicker::open_question(const std::shared_ptr<Pending>& pending, const std::string& path) {
    // Both calls return new strings, which are freed once the dialog text is formatted.
    char* name = g_path_get_basename(path.c_str());
    char* folder = g_path_get_dirname(path.c_str());
    GtkWidget* question = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                                 GTK_BUTTONS_NONE,
                                                 "A file named “%s” already exists. Do you want to replace it?", name);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                             "The file already exists in “%s”. Replacing it will overwrite its contents.",
                                             folder);
    g_free(name);
    g_free(folder);
    gtk_window_set_title(GTK_WINDOW(question), "Replace file?");
    gtk_dialog_add_buttons(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                           nullptr);
    // Cancel is the default response, so pressing Enter does not replace the file.
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    pending->question = question;
    connect(question, "response", G_CALLBACK(on_question_response), pending);
    // Destroyed without an answer (with its window): a cancel.
    connect(question, "destroy", G_CALLBACK(on_question_destroy), pending);
    gtk_widget_show(question);
}

void GtkSaveFilePicker::on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // The local copy keeps the request alive through this handler, even if the unref below
    // finalizes the chooser and deletes data.
    PendingRef p = *static_cast<PendingRef*>(data);
    Outcome outcome;
    // Any other response, or an accept with no local filename, stays a cancel.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            outcome = {Outcome::Kind::chosen, path};
            g_free(path);
        }
    }
    p->chooser = nullptr;
    // Drops the reference taken at creation; close_all then skips this chooser because chooser is
    // already cleared.
    g_object_unref(dialog);
    p->owner->answer(p, std::move(outcome));
}

void GtkSaveFilePicker::on_question_response(GtkDialog* dialog, gint response, gpointer data) {
    PendingRef p = *static_cast<PendingRef*>(data);
    // Answered before the destroy, so on_question_destroy then finds the request already answered.
    p->owner->answer(p, {response == GTK_RESPONSE_ACCEPT ? Outcome::Kind::chosen : Outcome::Kind::cancelled, ""});
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void GtkSaveFilePicker::on_question_destroy(GtkWidget*, gpointer data) {
    PendingRef p = *static_cast<PendingRef*>(data);
    // Cleared so that close_all does not destroy a widget that is already gone.
    p->question = nullptr;
    p->owner->answer(p, Outcome{});
}

void GtkSaveFilePicker::close_all() {
    std::vector<std::shared_ptr<Pending>> open;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Copied because answer erases from pending_ under the same mutex.
        open = pending_;
    }
    // The loop touches the main-loop-only fields, so close_all is for the main loop.
    for (const auto& p : open) {
        if (GtkFileChooserNative* chooser = p->chooser) {
            p->chooser = nullptr;
            // The response handler is disconnected first, so on_chooser_response does not run for
            // this chooser; the cancel is answered below instead.
            g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_ID, g_signal_lookup("response", G_OBJECT_TYPE(chooser)),
                                                 0, nullptr, nullptr, nullptr);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
            // Drops the creation reference that on_chooser_response would otherwise have dropped.
            g_object_unref(chooser);
        }
        // Destroying the question runs on_question_destroy, which answers cancel, so the answer
        // below then does nothing.
        if (GtkWidget* question = p->question) gtk_widget_destroy(question);
        answer(p, Outcome{});
    }
}

}  // namespace zp::shell
