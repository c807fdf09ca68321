/*
 * Adds undo and redo to the web view. A key-press handler maps Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y to
 * engine editing commands. A context-menu handler strips the formatting entries, puts Undo and
 * Redo in front when the target is editable, then tidies the separators. The two menu actions are
 * created once at install time, and each carries its command string as object data; the
 * context-menu connection owns them and releases them when it is disconnected.
 */
#include "host/shell/page_editing_gtk.h"

#include <gdk/gdkkeysyms.h>

namespace zp::shell {
namespace {

// The Latin letter a key stands for: its own keyval, or, on a layout whose
// letters are not Latin, the keyval of the same key in the first group, so
// that Ctrl+Z works wherever the Z key is.
guint latin_key(const GdkEventKey* event) {
    guint key = gdk_keyval_to_lower(event->keyval);
    // A Latin keyval is used as it is; lowering folds Shift away, so Z and z compare alike.
    if (key >= GDK_KEY_a && key <= GDK_KEY_z) return key;
    guint group_key = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    // Otherwise the hardware key is looked up in group 0 with Shift removed, which finds the first
    // layout's letter on that key.
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                            static_cast<GdkModifierType>(event->state & ~GDK_SHIFT_MASK), 0,
                                            &group_key, nullptr, nullptr, nullptr)) {
        return gdk_keyval_to_lower(group_key);
    }
    // When the lookup fails, the original keyval is returned and matches no command.
    return key;
}

// The editing command of a key press, or null for every other key.
const char* editing_command_for(const GdkEventKey* event) {
    // The default modifier mask leaves out lock keys such as Caps Lock and Num Lock, so they do
    // not block the shortcut; any extra modifier such as Alt makes the comparisons below fail.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = latin_key(event);
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_z) return WEBKIT_EDITING_COMMAND_UNDO;
    if (modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) return WEBKIT_EDITING_COMMAND_REDO;
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_y) return WEBKIT_EDITING_COMMAND_REDO;
    return nullptr;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    const char* command = editing_command_for(event);
    // FALSE lets every other key go on to the page; TRUE stops a matched press once its command
    // has run.
    if (!command) return FALSE;
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(widget), command);
    return TRUE;
}

bool is_removed_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            return true;
        default:
            return false;
    }
}

// Drops separators that no longer separate anything: at either end and
// directly after another separator.
void tidy_separators(WebKitContextMenu* menu) {
    // Starting as true removes a separator at the top of the menu.
    bool previous_was_separator = true;
    // The walk runs over a copy, so removals do not change the list being walked.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_was_separator) webkit_context_menu_remove(menu, item);
        else previous_was_separator = separator;
    }
    g_list_free(items);
    // The loop keeps a trailing separator that follows an item, so the last item is checked
    // separately.
    guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
    }
}

struct MenuActions {
    GSimpleAction* undo;
    GSimpleAction* redo;
};

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (is_removed_action(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    if (webkit_hit_test_result_context_is_editable(hit)) {
        auto* actions = static_cast<MenuActions*>(data);
        // Prepending in reverse order gives Undo, Redo and then a separator at the top.
        webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
        webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(actions->redo), "_Redo", nullptr));
        webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(actions->undo), "_Undo", nullptr));
    }
    // Tidying comes after the removals and additions. A separator orphaned by removed formatting
    // entries goes, and so does the added one when nothing follows it.
    tidy_separators(menu);
    // FALSE lets the engine go on and show the edited menu.
    return FALSE;
}

GSimpleAction* editing_action(WebKitWebView* view, const char* name, const char* command) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    // The editing command macros are string literals, so the stored pointer stays valid without a
    // copy.
    g_object_set_data(G_OBJECT(action), "zp-editing-command", const_cast<char*>(command));
    // g_signal_connect_object disconnects the handler once the view is finalized, so a later
    // activation does not reach it.
    g_signal_connect_object(action, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer view_ptr) {
                                auto* command = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "zp-editing-command"));
                                webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view_ptr), command);
                            }),
                            view, G_CONNECT_DEFAULT);
    return action;
}

}  // namespace

void install_page_editing(WebKitWebView* view) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    // Each action holds the reference from g_simple_action_new, which the destroy notifier below
    // drops.
    auto* actions = new MenuActions{editing_action(view, "undo", WEBKIT_EDITING_COMMAND_UNDO),
                                    editing_action(view, "redo", WEBKIT_EDITING_COMMAND_REDO)};
    // The destroy notifier runs when the handler is disconnected, such as when the view is
    // finalized; it frees both actions and the struct together.
    g_signal_connect_data(view, "context-menu", G_CALLBACK(on_context_menu), actions,
                          +[](gpointer data, GClosure*) {
                              auto* a = static_cast<MenuActions*>(data);
                              g_object_unref(a->undo);
                              g_object_unref(a->redo);
                              delete a;
                          },
                          G_CONNECT_DEFAULT);
}

}  // namespace zp::shell
