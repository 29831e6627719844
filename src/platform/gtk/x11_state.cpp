#include "platform/gtk/x11_state.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlibint.h>
#include <gdk/gdkx.h>
#endif

namespace korvane::platform::gtk {
#ifdef GDK_WINDOWING_X11
namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
WireToError next_on_bad_window = nullptr, next_on_bad_drawable = nullptr;

// Xlib asks this before any error handler, so it holds whichever handler is set at the time (GDK
// swaps its own in and out around its traps); False drops the error. Ids this process made share
// its resource base.
Bool report_unless_own_window_gone(Display* display, XErrorEvent* error, xError* wire) {
    const XID id = error->resourceid;
    if (id != 0 && (id & ~display->resource_mask) == display->resource_base) return False;
    WireToError next = error->error_code == BadWindow ? next_on_bad_window : next_on_bad_drawable;
    return next ? next(display, error, wire) : True;
}

}  // namespace
#endif

void survive_own_windows_destroyed(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // A drawable is a window here too: drawing into the destroyed window fails as BadDrawable.
    next_on_bad_window = XESetWireToError(xdisplay, BadWindow, report_unless_own_window_gone);
    next_on_bad_drawable = XESetWireToError(xdisplay, BadDrawable, report_unless_own_window_gone);
#else
    (void)display;
#endif
}

std::optional<bool> unmanaged_x11_window_viewable(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
    if (!GDK_IS_X11_WINDOW(window) ||
        gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                            gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN")))
        return std::nullopt;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) == 0)
        return std::nullopt;
    return attributes.map_state == IsViewable;
#else
    (void)window;
    return std::nullopt;
#endif
}

}  // namespace korvane::platform::gtk
