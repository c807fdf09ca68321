/*
 * Shows a native folder chooser over the parent window and blocks in gtk_native_dialog_run until
 * it is answered. Only an accepted dialog with a local filename gives a folder; every other
 * outcome gives nothing.
 */
#include "host/shell/folder_picker_gtk.h"

namespace zp::shell {

std::optional<std::string> GtkFolderPicker::choose_folder() {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Choose a folder", parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = path;
            g_free(path);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace zp::shell
