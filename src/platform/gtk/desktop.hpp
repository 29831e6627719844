// The desktop integration of the window host: the tray as a StatusNotifierItem on the session
// bus, the quick-capture grab through keybinder, and the web view's context menu.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/shortcut.hpp"
#include "platform/tray.hpp"

namespace korvane::platform {

// Runs `fn` on the GTK main loop: at once when called there, else queued.
void run_on_main(std::function<void()> fn);

class SniTray;
// Exports the item and its menu (English labels) on the session bus and asks the desktop's
// watcher, when there is one, to show it. Runs on the main thread.
Result<std::shared_ptr<SniTray>> start_sni_tray(TrayActions actions, std::string tooltip,
                                                std::string icon_name);
// Replaces the labels of a running tray; safe from any thread.
void relabel_sni_tray(const std::shared_ptr<SniTray>& tray, std::string language);

// The keybinder grab; `on_press` runs on the main thread. Registration from another thread
// is carried out on the main thread and waits for its result.
ShortcutBackend keybinder_backend(std::function<void()> on_press);

// Connects the web view's "context-menu" signal to the bridge.
void install_context_menu_bridge(WebKitWebView* view);

}  // namespace korvane::platform
