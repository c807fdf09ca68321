#pragma once
// The native folder picker, shown on the main loop over the window.
#include <gtk/gtk.h>

#include "platform/folder_picker.h"

namespace zp::shell {

class GtkFolderPicker : public platform::FolderPicker {
public:
    explicit GtkFolderPicker(GtkWindow* parent) : parent_(parent) {}
    std::optional<std::string> choose_folder() override;

private:
    GtkWindow* parent_;
};

}  // namespace zp::shell
