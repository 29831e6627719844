#include "platform/gtk/x11_state.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace korvane::platform::gtk {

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
