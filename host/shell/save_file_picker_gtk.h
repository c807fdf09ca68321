#pragma once
// The native save-file dialog over the main window. A command's worker thread
// asks; the dialog is made and answered on the main loop (no nested loop),
// non-modal, and the worker waits for the answer. When the window goes, every
// open or queued dialog is answered as cancelled.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/save_file_picker.h"

namespace zp::shell {

class GtkSaveFilePicker : public platform::SaveFilePicker {
public:
    explicit GtkSaveFilePicker(GtkWindow* parent) : parent_(parent) {}
    Result<std::optional<std::string>> choose_save_path(const platform::SaveFileRequest& request) override;
    bool confirm_replace(const std::string& path) override;

    // The window is going (main loop only): open dialogs close, every waiting
    // request is answered as cancelled, and later requests are cancelled at once.
    void close_all();

    struct Outcome;
    struct Pending;

private:
    // Registers a request, runs open on the main loop to show its dialog, and
    // waits for the answer; cancelled at once when the window is already gone.
    Outcome wait_for(std::function<void(const std::shared_ptr<Pending>&)> open);
    void open_chooser(const std::shared_ptr<Pending>& pending, const platform::SaveFileRequest& request);
    void open_question(const std::shared_ptr<Pending>& pending, const std::string& path);
    // Answers a request once; later answers are ignored.
    void answer(const std::shared_ptr<Pending>& pending, Outcome outcome);
    bool answered(const std::shared_ptr<Pending>& pending);
    static void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data);
    static void on_question_response(GtkDialog* dialog, gint response, gpointer data);
    static void on_question_destroy(GtkWidget* widget, gpointer data);

    GtkWindow* parent_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace zp::shell
