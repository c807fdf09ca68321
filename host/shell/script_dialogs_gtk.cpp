#include "host/shell/script_dialogs_gtk.h"

namespace zp::shell {
namespace {

struct DialogsOwner {
    GtkWindow* window;
    std::string title;
};

// The view's count of dialogs on screen.
constexpr char kOpenDialogs[] = "zelto-open-script-dialogs";

void count_open_dialog(GObject* view, int change) {
    const int open = GPOINTER_TO_INT(g_object_get_data(view, kOpenDialogs)) + change;
    g_object_set_data(view, kOpenDialogs, GINT_TO_POINTER(open));
}

// One dialog on screen: the page's script waits until it is answered.
struct OpenDialog {
    WebKitScriptDialog* script_dialog;
    bool is_confirm;
    GObject* view;  // weak: the dialog goes with the window, before the view
};

void on_response(GtkDialog* box, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    if (open->is_confirm) webkit_script_dialog_confirm_set_confirmed(open->script_dialog, response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(box));
}

// Also reached when the window goes first and takes the dialog with it: the
// page's script is released either way (an unanswered confirm is declined).
void on_destroy(GtkWidget*, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    webkit_script_dialog_close(open->script_dialog);
    webkit_script_dialog_unref(open->script_dialog);
    if (open->view) {
        count_open_dialog(open->view, -1);
        g_object_remove_weak_pointer(open->view, reinterpret_cast<gpointer*>(&open->view));
    }
    delete open;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    auto* owner = static_cast<DialogsOwner*>(data);
    const bool is_confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // The text goes in as a "%s" argument: never read as markup or a format.
    GtkWidget* box = gtk_message_dialog_new(owner->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            is_confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            is_confirm ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), owner->title.c_str());
    if (is_confirm) {
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
        // The page asks only before something that cannot be taken back:
        // Enter keeps what is there.
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    }
    auto* open = new OpenDialog{webkit_script_dialog_ref(dialog), is_confirm, G_OBJECT(view)};
    g_object_add_weak_pointer(open->view, reinterpret_cast<gpointer*>(&open->view));
    count_open_dialog(open->view, +1);
    g_signal_connect(box, "response", G_CALLBACK(on_response), open);
    g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), open);
    gtk_widget_show_all(box);
    gtk_window_present(GTK_WINDOW(box));
    return TRUE;
}

}  // namespace

void install_script_dialogs(GtkWindow* window, WebKitWebView* view, std::string title) {
    auto* owner = new DialogsOwner{window, std::move(title)};
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), owner,
                          +[](gpointer data, GClosure*) { delete static_cast<DialogsOwner*>(data); }, G_CONNECT_DEFAULT);
}

bool script_dialog_open(WebKitWebView* view) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kOpenDialogs)) > 0;
}

}  // namespace zp::shell
