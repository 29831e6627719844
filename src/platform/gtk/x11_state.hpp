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

}  // namespace korvane::platform::gtk
