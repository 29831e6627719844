// The web view's context menu and the page's own menu. WebKitGTK asks for the decision at once,
// so for editable content the native menu is held back whenever the page listens for the
// request; a chosen suggestion is then typed over the misspelled word (which the right click
// selected), and when the page does not acknowledge in time the native items are shown in a
// menu of our own.
#include "platform/context_menu.hpp"

#include <spdlog/spdlog.h>

#include <vector>

#include "commands/events.hpp"
#include "platform/gtk/desktop.hpp"

namespace korvane::platform {
namespace {

struct HeldEntry {
    std::string label;
    WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    GAction* gaction = nullptr;
    bool separator = false;
};

// What a held-back menu keeps until its request ends; released on the main loop.
struct HeldMenu {
    WebKitWebView* view = nullptr;
    GdkEvent* event = nullptr;
    std::vector<HeldEntry> entries;  // the command id of an entry is its index

    ~HeldMenu() {
        auto* v = view;
        auto* e = event;
        std::vector<GAction*> actions;
        for (auto& entry : entries)
            if (entry.gaction) actions.push_back(entry.gaction);
        run_on_main([v, e, actions] {
            for (auto* a : actions) g_object_unref(a);
            if (e) gdk_event_free(e);
            if (v) g_object_unref(v);
        });
    }
};

const char* editing_command(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return WEBKIT_EDITING_COMMAND_CUT;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return WEBKIT_EDITING_COMMAND_COPY;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

// Carries out one held entry on the web view.
void carry_out(const HeldMenu& menu, std::size_t index) {
    if (index >= menu.entries.size()) return;
    const HeldEntry& entry = menu.entries[index];
    if (entry.action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
        webkit_web_view_execute_editing_command_with_argument(menu.view, "InsertText",
                                                              entry.label.c_str());
    } else if (const char* command = editing_command(entry.action)) {
        webkit_web_view_execute_editing_command(menu.view, command);
    } else if (entry.gaction && g_action_get_enabled(entry.gaction)) {
        g_action_activate(entry.gaction, nullptr);
    }
}

bool can_carry_out(const HeldEntry& entry) {
    return entry.action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS ||
           editing_command(entry.action) || entry.gaction;
}

struct HeldChoice {
    std::shared_ptr<HeldMenu> menu;
    std::size_t index;
};

void on_held_item_activate(GtkMenuItem*, gpointer data) {
    auto* choice = static_cast<HeldChoice*>(data);
    carry_out(*choice->menu, choice->index);
}

void free_held_choice(gpointer data, GClosure*) {
    delete static_cast<HeldChoice*>(data);
}

gboolean destroy_widget_later(gpointer widget) {
    gtk_widget_destroy(GTK_WIDGET(widget));
    return G_SOURCE_REMOVE;
}

void on_held_menu_deactivate(GtkMenuShell* shell, gpointer) {
    // Destroyed after the chosen item's activation has run.
    g_idle_add(destroy_widget_later, shell);
}

void show_held_menu(const std::shared_ptr<HeldMenu>& held) {
    GtkWidget* menu = gtk_menu_new();
    bool any = false;
    for (std::size_t i = 0; i < held->entries.size(); ++i) {
        const auto& entry = held->entries[i];
        GtkWidget* item = nullptr;
        if (entry.separator) {
            item = gtk_separator_menu_item_new();
        } else if (can_carry_out(entry) && !entry.label.empty()) {
            item = gtk_menu_item_new_with_mnemonic(entry.label.c_str());
            g_signal_connect_data(item, "activate", G_CALLBACK(on_held_item_activate),
                                  new HeldChoice{held, i}, free_held_choice, GConnectFlags(0));
            any = true;
        }
        if (item) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    if (!any) {
        gtk_widget_destroy(menu);
        return;
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(held->view), nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_held_menu_deactivate), nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), held->event);
}

std::string item_label(WebKitContextMenuItem* item) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return label ? label : "";
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* native, GdkEvent* event,
                         WebKitHitTestResult* hit, gpointer) {
    if (!hit || !webkit_hit_test_result_context_is_editable(hit)) return FALSE;

    auto held = std::make_shared<HeldMenu>();
    std::vector<NativeMenuItem> items;
    std::int32_t index = 0;
    for (GList* it = webkit_context_menu_get_items(native); it; it = it->next, ++index) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        HeldEntry entry;
        entry.separator = webkit_context_menu_item_is_separator(item);
        entry.action = webkit_context_menu_item_get_stock_action(item);
        entry.label = item_label(item);
        if (GAction* gaction = webkit_context_menu_item_get_gaction(item))
            entry.gaction = G_ACTION(g_object_ref(gaction));
        // The bridge knows items by these names.
        const char* name = entry.action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS ? "spellcheck"
                           : entry.action == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING
                               ? "addtodictionary"
                               : "other";
        items.push_back({name, entry.label, index});
        held->entries.push_back(std::move(entry));
    }
    auto menu = filter_context_menu_items(items);
    spdlog::debug("[context_menu] {} native items, {} spelling suggestions", items.size(),
                  menu.suggestions.size());

    // A page that is not listening could never acknowledge: leave the menu to the web view.
    if (!has_listener("native-context-menu")) return FALSE;

    double x = 0, y = 0;
    if (event) gdk_event_get_coords(event, &x, &y);
    held->view = WEBKIT_WEB_VIEW(g_object_ref(view));
    held->event = event ? gdk_event_copy(event) : nullptr;

    ContextMenuHandlers handlers;
    handlers.apply = [held](std::optional<std::int32_t> id) {
        if (!id || *id < 0) return;
        run_on_main([held, index = static_cast<std::size_t>(*id)] { carry_out(*held, index); });
    };
    handlers.show_native = [held] { run_on_main([held] { show_held_menu(held); }); };
    (void)context_menu_bridge().open_request(static_cast<std::int32_t>(x),
                                             static_cast<std::int32_t>(y), std::move(menu),
                                             std::move(handlers));
    return TRUE;
}

}  // namespace

void install_context_menu_bridge(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace korvane::platform
