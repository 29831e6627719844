// The end of the process, however it is asked for (the page's exit, the window closed or
// destroyed from outside, a signal, the tray's watchdog): the page first takes every key the
// window has handed to the web view and writes what it still holds; then the main loop ends.
#pragma once

#include "platform/gtk/window.hpp"

namespace korvane::platform::gtk {

// Ends the main loop once the page has flushed, or after a bound when it does not answer.
void flush_page_then_quit(Host& host);

// Moves the web view out of the window into an off-screen one, so that destroying the window
// leaves the page running for its last flush.
void keep_page_alive(Host& host);

// SIGTERM, SIGINT and SIGHUP quit like the page's exit; a second one ends the loop at once.
void quit_on_signals(Host& host);

}  // namespace korvane::platform::gtk
