// The memory a vault's opening used, given back once the window has settled after it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "platform/gtk/settle_watch.hpp"

namespace korvane::platform::gtk {

// Follows the page of `view` (see SettleWatch) and runs `release` on the main thread when the
// window has settled after a vault's opening. The record lives as long as the view.
void settle_after_vault_opening(WebKitWebView* view, std::function<void()> release,
                                unsigned quiet_ms = kSettleQuietMs);

// To be told of each call the page makes, on the main thread, before it runs. Gives what to
// run on the main thread once its reply has been handed to the page, or nothing.
std::function<void()> note_page_call(WebKitWebView* view, std::string_view command);

}  // namespace korvane::platform::gtk
