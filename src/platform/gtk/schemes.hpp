// The three schemes of the web context: korvane: serves the embedded front end, asset: the
// vault's files the page shows, and ipc: the command calls that carry a body.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/window.hpp"

namespace korvane::platform::gtk {

void register_schemes(WebKitWebContext* web_context, Host& host);

}  // namespace korvane::platform::gtk
