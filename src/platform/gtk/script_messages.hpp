// The page and the core: command calls posted to the "ipc" script message handler, answered
// through its reply, and the core's events handed to the page's event function.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/window.hpp"

namespace korvane::platform::gtk {

// Registers the "ipc" handler on the view's content manager.
void connect_script_messages(WebKitUserContentManager* content, Host& host);

// Core events reach the page through its event function; gives the sink's id.
int add_page_event_sink(Host& host);

}  // namespace korvane::platform::gtk
