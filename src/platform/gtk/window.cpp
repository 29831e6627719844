/*
 * Builds the application's GTK window around a web view, carries out window commands and turns GTK
 * events into saved geometry, resize drags, page events and navigation decisions. make_window
 * sizes the window, places the view in it or in an off-screen stage, and connects the callbacks,
 * which get the shared Host as their data pointer. on_button_press records the press that
 * start_dragging later replays, and on_configure keeps the geometry that save_window_state writes.
 * Saving and moving the page out must come before the widget is destroyed, because on_destroy
 * clears host.window and then quits.
 */
#include "platform/gtk/window.hpp"

#include <cstdio>
#include <string>

#include "base/json/json.hpp"
#include "commands/events.hpp"
#include "os/folders.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/last_flush.hpp"
#include "platform/gtk/x11_state.hpp"
#include "platform/ipc.hpp"

namespace korvane::platform::gtk {

// Goes through the host because the view may still sit in the off-screen stage; showing the widget
// alone would put up a window without its page.
void GtkWindowBackend::show() {
    host_.show_window();
}
void GtkWindowBackend::hide() {
    gtk_widget_hide(host_.window);
}
void GtkWindowBackend::set_focus() {
    gtk_window_present(GTK_WINDOW(host_.window));
}
void GtkWindowBackend::minimize() {
    gtk_window_iconify(GTK_WINDOW(host_.window));
}
void GtkWindowBackend::maximize() {
    gtk_window_maximize(GTK_WINDOW(host_.window));
}
void GtkWindowBackend::unmaximize() {
    gtk_window_unmaximize(GTK_WINDOW(host_.window));
}
bool GtkWindowBackend::is_maximized() {
    return gtk_window_is_maximized(GTK_WINDOW(host_.window));
}
// This is GTK's show/hide flag, so a minimized window still counts as visible;
// main_window_minimized answers that other question.
bool GtkWindowBackend::is_visible() {
    return gtk_widget_get_visible(host_.window);
}
// Replays the press that on_button_press stored, since the drag needs that press's button, root
// coordinates and time. A button of 0 means nothing has been pressed yet, and the call does
// nothing.
void GtkWindowBackend::start_dragging() {
    if (!host_.press_button) return;
    gtk_window_begin_move_drag(GTK_WINDOW(host_.window), static_cast<gint>(host_.press_button),
                               static_cast<gint>(host_.press_x), static_cast<gint>(host_.press_y),
                               host_.press_time);
}
// Order matters: gtk_widget_destroy runs on_destroy, which nulls host_.window, and
// save_window_state writes nothing once that is null. The page has to leave first too, or the view
// would be destroyed along with its container.
void GtkWindowBackend::destroy() {
    host_.save_window_state();
    keep_page_alive(host_);
    gtk_widget_destroy(host_.window);
}
// Channels run from 0 to 255, while GDK wants fractions and CSS wants a fractional alpha: an alpha
// of 128 becomes 128 / 255.0, about 0.502. The view and the window behind it get the same colour.
// Both host_.view and host_.css must already exist.
void GtkWindowBackend::set_background_color(Rgba color) {
    GdkRGBA rgba{color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0};
    webkit_web_view_set_background_color(host_.view, &rgba);
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", color[0],
                  color[1], color[2], color[3] / 255.0);
    // Loading replaces what the provider held before, so repeated calls do not pile up rules. The
    // -1 marks the text as null-terminated.
    gtk_css_provider_load_from_data(host_.css, css, -1, nullptr);
}

namespace {

constexpr int kResizeBorder = 6;  // pixels along each edge that start a resize

// The payload of "resized": the inner size in device pixels.
struct ResizedPayload {
    int width = 0;
    int height = 0;
};
KORVANE_JSON_RECORD(ResizedPayload,
                    json::record<ResizedPayload>("ResizedPayload",
                                                 json::field("width", &ResizedPayload::width),
                                                 json::field("height", &ResizedPayload::height)));

// Coordinates are relative to the view. In an 800 by 600 view, x = 3 and y = 597 give left (3 < 6)
// and bottom (597 >= 594), hence SOUTH_WEST. The result means something only when found is true; a
// point in the interior also falls through to EAST.
GdkWindowEdge edge_at(Host* host, double x, double y, bool& found) {
    int width = gtk_widget_get_allocated_width(GTK_WIDGET(host->view));
    int height = gtk_widget_get_allocated_height(GTK_WIDGET(host->view));
    bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
    bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
    found = left || right || top || bottom;
    // Corners come before sides, because a corner point also satisfies both single-side tests.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    return GDK_WINDOW_EDGE_EAST;
}

bool can_resize(Host* host) {
    auto* window = GTK_WINDOW(host->window);
    return gtk_window_get_resizable(window) && !gtk_window_is_maximized(window);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* host = static_cast<Host*>(data);
    // Stored before any filtering, so a press that starts no resize is still there for
    // start_dragging. Root coordinates are kept because the move drag takes those, not
    // view-relative ones.
    host->press_button = event->button;
    host->press_x = event->x_root;
    host->press_y = event->y_root;
    host->press_time = event->time;
    // GDK reports double and triple clicks as extra events of their own types; those go on to the
    // page and start no resize.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    bool found = false;
    GdkWindowEdge edge = edge_at(host, event->x, event->y, found);
    if (!found || !can_resize(host)) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(host->window), edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    // TRUE stops the event here, so the page does not also see a click on the border.
    return TRUE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* host = static_cast<Host*>(data);
    bool found = false;
    GdkWindowEdge edge = edge_at(host, event->x, event->y, found);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window) return FALSE;
    if (!found || !can_resize(host)) {
        // Leave the cursor to the page.
        return FALSE;
    }
    // Indexed by GdkWindowEdge, so the order must follow that enum, row by row from north-west to
    // south-east: SOUTH_WEST is 5 and picks "sw-resize".
    static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                               "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), kCursors[edge]);
    gdk_window_set_cursor(gdk_window, cursor);
    // The lookup yields null when the cursor theme lacks the name, hence the check; the GDK window
    // holds its own reference to a cursor it was given.
    if (cursor) g_object_unref(cursor);
    return TRUE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    auto* window = GTK_WINDOW(widget);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    host->state.maximized = gtk_window_is_maximized(window);
    // Geometry is frozen while maximized, so the saved state keeps the size to return to. A 1000
    // by 700 window that is then maximized stays recorded as 1000 by 700 with maximized set.
    if (!host->state.maximized) {
        host->state.width = width;
        host->state.height = height;
        host->state.x = x;
        host->state.y = y;
        host->state.has_position = true;
    }
    // Configure events arrive for moves as well, so the page is told only when the size differs
    // from the last one seen. Both start at 0, which makes the first real size count as a change.
    if (width != host->last_width || height != host->last_height) {
        host->last_width = width;
        host->last_height = height;
        // GTK sizes are in logical pixels: 800 by 600 at scale 2 is sent as 1600 by 1200.
        int scale = gtk_widget_get_scale_factor(widget);
        (void)emit("resized", json::to_string(ResizedPayload{width * scale, height * scale}));
    }
    return FALSE;
}

// Needs host->builtins to be set before the user can close the window, as it is used without a
// check.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Host*>(data)->builtins->request_close();
    return TRUE;  // the window closes only through request_close
}

// Another program destroyed the window (a window manager's kill, `xdotool windowclose`): GTK
// destroys the widget next, and with it the view, unless the view has left it first.
gboolean on_destroy_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->save_window_state();
    keep_page_alive(*host);
    // FALSE lets GTK carry on and destroy the widget, which leads to on_destroy.
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    // Cleared before quitting, so that show_window, save_window_state and focus_main_window see
    // there is no window instead of using a destroyed one.
    host->window = nullptr;
    host->quit(0);
}

// Returning FALSE leaves the decision to WebKit's default; TRUE means it was settled here.
// New-window requests are ignored even for the application's own pages, and so is a navigation
// without a URI unless the download route takes it.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    // The cast is valid only after the type check above, since a response decision is a different
    // class.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file the page offers (an exported note, a drawing) is saved, never shown.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        route_page_download(decision, uri, static_cast<Host*>(data)->page_is_local()))
        return TRUE;
    // The window only ever shows the application's own pages; links go through the opener.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_page(uri))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Waits for the commit because until then the old page is still in place and its listeners are in
// use.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    // A new page starts without listeners.
    if (event == WEBKIT_LOAD_COMMITTED) clear_listeners();
}

// The free area of the screen the window opens on (the primary monitor, else the first), or
// zero when there is none to ask.
WindowSize work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; Wayland has no such notion.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

}  // namespace

// Expects host.view to exist already, and host to stay at the same address while the widgets live,
// because the signal handlers keep a pointer to it.
void make_window(Host& host) {
    const WindowConfig& config = host.context.window;
    const auto& bg = config.background;
    // Without a data directory the path stays empty, which turns off both restoring below and
    // writing in save_window_state.
    if (auto config_dir = os::app_data_dir(host.options.identifier))
        host.state_file = *config_dir / ".window-state.json";
    host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(host.window);
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, config.resizable);
    const WindowSize minimum{static_cast<int>(config.min_width),
                             static_cast<int>(config.min_height)};
    const WindowSize area = work_area();
    const WindowSize first = fit_window_size(
        {static_cast<int>(config.width), static_cast<int>(config.height)}, minimum, area);
    gtk_window_set_default_size(window, first.width, first.height);
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(config.min_width);
    geometry.min_height = static_cast<int>(config.min_height);
    // The mask names the minimum size alone, so GTK ignores the other geometry fields.
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Must precede the set_background_color call below, which loads its rule into this provider.
    host.css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(host.window),
                                   GTK_STYLE_PROVIDER(host.css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    host.backend.set_background_color(bg);

    // A saved size and position win over the configured ones; visibility is never restored.
    if (auto saved = host.state_file.empty() ? std::nullopt
                                             : read_window_state(host.state_file, config.label)) {
        // Taken whole, so closing before any configure event writes the same values back.
        host.state = *saved;
        // A saved size under the current minimum in either direction is dropped as a pair: with a
        // minimum of 800 by 600, a saved 1000 by 500 leaves the configured size. Position and
        // maximizing still apply.
        if (saved->width >= config.min_width && saved->height >= config.min_height) {
            const WindowSize size = fit_window_size({saved->width, saved->height}, minimum, area);
            gtk_window_resize(window, size.width, size.height);
        }
        if (saved->has_position) gtk_window_move(window, saved->x, saved->y);
        // Comes after the resize and move, so that unmaximizing has the restored geometry to go
        // back to.
        if (saved->maximized) gtk_window_maximize(window);
    }

    if (config.visible) {
        gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
    } else {
        // The page lays out at the size the window will have.
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        // A non-null stage is what tells show_window to move the view into the real window on
        // first show.
        host.stage = gtk_offscreen_window_new();
        // An off-screen window takes its size from its child, so the view has to ask for it.
        // show_window resets the request to -1, or the window could not shrink below this size.
        gtk_widget_set_size_request(GTK_WIDGET(host.view), width, height);
        gtk_container_add(GTK_CONTAINER(host.stage), GTK_WIDGET(host.view));
        gtk_widget_show(host.stage);
    }
    gtk_widget_add_events(GTK_WIDGET(host.view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(host.view, "button-press-event", G_CALLBACK(on_button_press), &host);
    g_signal_connect(host.view, "motion-notify-event", G_CALLBACK(on_motion), &host);
    g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
    g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
    g_signal_connect(host.window, "configure-event", G_CALLBACK(on_configure), &host);
    g_signal_connect(host.window, "delete-event", G_CALLBACK(on_delete), &host);
    g_signal_connect(host.window, "destroy-event", G_CALLBACK(on_destroy_event), &host);
    g_signal_connect(host.window, "destroy", G_CALLBACK(on_destroy), &host);
    gtk_widget_show(GTK_WIDGET(host.view));
    // Shown last, once the view is inside and on_configure is connected to receive the first size.
    if (config.visible) gtk_widget_show(host.window);
}

// Showing comes first because it may have to bring the view in from the stage. After on_destroy
// the window is null and this does nothing.
void focus_main_window(Host& host) {
    if (!host.window) return;
    host.show_window();
    gtk_window_deiconify(GTK_WINDOW(host.window));
    gtk_window_present(GTK_WINDOW(host.window));
}

// A window not yet realized has no GDK window and counts as not minimized. GDK's iconified flag is
// then checked against the X server: flag set but window viewable gives false.
bool main_window_minimized(Host& host) {
    GdkWindow* gdk = host.window ? gtk_widget_get_window(host.window) : nullptr;
    if (!gdk || !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return false;
    // With no window manager to report it, GDK takes an unmap for an iconify: the unmap of a
    // window hidden and shown again at once (a tray click, then Open) marks the shown window
    // minimised until its map is read, and a click then would show it instead of hiding it.
    // There the server alone knows whether the window is on screen.
    if (auto viewable = unmanaged_x11_window_viewable(gdk)) return !*viewable;
    // No answer from the server check, as under a window manager that reports hidden windows or
    // off X11, leaves GDK's flag to stand.
    return true;
}

}  // namespace korvane::platform::gtk
