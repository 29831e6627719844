// What the X server itself says of a window. It lives apart from the rest of the host because
// Xlib's headers define macros (Status among them) that clash with the core's names.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace korvane::platform::gtk {

// Whether the server shows `window`, for an X window whose state no window manager reports:
// there GDK guesses the minimised state from map and unmap events and can lag behind. Nothing
// for any other window.
std::optional<bool> unmanaged_x11_window_viewable(GdkWindow* window);

// Another program can destroy our window at any time (a window manager's kill, `xdotool
// windowclose`). Until the host has read that, requests already sent for it fail with BadWindow,
// and GDK ends the process at the first such error, before the page's last flush. On an X
// display, such errors on windows this process made are dropped; every other error goes on to
// GDK as before.
void survive_own_windows_destroyed(GdkDisplay* display);

}  // namespace korvane::platform::gtk
