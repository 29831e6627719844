#include "platform/gtk/caret_rest.hpp"

#include <algorithm>
#include <utility>

namespace korvane::platform::gtk {
namespace {

struct CaretRest {
    GtkWidget* window;
    // Cleared if the view goes first; the view outlives the window when the page is kept for its
    // last flush, and its handlers must not reach this record then.
    GtkWidget* view;
    GtkSettings* settings;
    guint timer = 0;
    // Whether this process's caret settings are our own, put over the desktop's values.
    bool resting = false;
    // Whether the desktop asks for a caret that never blinks, held while the window is active.
    bool steady = false;
};

// WebKit blinks with half a gtk-cursor-blink-time shown and half hidden, restarting shown at
// each input. With gtk-cursor-blink off it does not hold the caret still but draws it again
// every frame, and a blink time longer than any session keeps the caret in the phase it is in.
// So a rest is that long blink time set in the middle of a shown phase (the first middle at or
// after the timeout), and a caret that must not blink is a blinking one with that blink time.
guint rest_delay_ms(gint timeout_s, gint blink_time_ms) {
    const gint64 half = std::max(blink_time_ms, 100) / 2;
    const gint64 timeout = static_cast<gint64>(timeout_s) * 1000;
    const gint64 cycles = (timeout - half / 2 + 2 * half - 1) / (2 * half);
    return static_cast<guint>(std::max<gint64>(cycles, 0) * 2 * half + half / 2);
}

void hold_still(CaretRest& rest) {
    rest.resting = true;
    g_object_set(rest.settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", G_MAXINT,
                 nullptr);
}

gboolean rest_now(gpointer data) {
    auto& rest = *static_cast<CaretRest*>(data);
    rest.timer = 0;
    hold_still(rest);
    return G_SOURCE_REMOVE;
}

void give_back(CaretRest& rest) {
    if (rest.timer) g_source_remove(std::exchange(rest.timer, 0));
    rest.steady = false;
    if (!std::exchange(rest.resting, false)) return;
    gtk_settings_reset_property(rest.settings, "gtk-cursor-blink");
    gtk_settings_reset_property(rest.settings, "gtk-cursor-blink-time");
}

// The settings' own values back, and the rest due after the timeout from now while the window
// is active. A steady caret stays so until the window loses the activity: its input needs no
// blinking back.
void wake(CaretRest& rest) {
    const bool active = gtk_window_is_active(GTK_WINDOW(rest.window));
    if (rest.steady && active) return;
    give_back(rest);
    if (!active) return;
    gboolean blink = FALSE;
    gint timeout = 0, blink_time = 0;
    g_object_get(rest.settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeout,
                 "gtk-cursor-blink-time", &blink_time, nullptr);
    // GTK takes a timeout of 0 for no blinking at all.
    if (!blink || timeout <= 0) {
        rest.steady = true;
        hold_still(rest);
        return;
    }
    if (timeout == G_MAXINT) return;
    rest.timer = g_timeout_add(rest_delay_ms(timeout, blink_time), rest_now, &rest);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    wake(*static_cast<CaretRest*>(data));
    return FALSE;
}

void on_active(GObject*, GParamSpec*, gpointer data) {
    wake(*static_cast<CaretRest*>(data));
}

void on_destroy(gpointer data) {
    auto* rest = static_cast<CaretRest*>(data);
    give_back(*rest);
    if (rest->view) {
        g_signal_handlers_disconnect_by_data(rest->view, rest);
        g_object_remove_weak_pointer(G_OBJECT(rest->view),
                                     reinterpret_cast<gpointer*>(&rest->view));
    }
    delete rest;
}

}  // namespace

void rest_caret_when_idle(GtkWidget* window, GtkWidget* view) {
    auto* rest = new CaretRest{window, view, gtk_widget_get_settings(window)};
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&rest->view));
    g_object_set_data_full(G_OBJECT(window), "korvane-caret-rest", rest, on_destroy);
    gtk_widget_add_events(view, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_TOUCH_MASK);
    // Connected to the view itself, these run before WebKit hands the event to the page, so the
    // page meets the input with the blink time back. A release counts too: the caret's blink
    // starts again from there.
    for (const char* signal : {"key-press-event", "key-release-event", "button-press-event",
                               "button-release-event", "touch-event"})
        g_signal_connect(view, signal, G_CALLBACK(on_input), rest);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), rest);
    wake(*rest);
}

}  // namespace korvane::platform::gtk
