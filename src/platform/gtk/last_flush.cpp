#include "platform/gtk/last_flush.hpp"

#include <glib-unix.h>
#include <spdlog/spdlog.h>

#include <csignal>

namespace korvane::platform::gtk {
namespace {

// The page waits for as long as keys keep arriving and then has 20 s for its own saving; past
// this bound it is taken to hang.
constexpr guint kFlushBoundSeconds = 60;
// Enough for any burst of keys; a bound all the same, as the pointer can go on moving.
constexpr int kEventsTakenAtMost = 1000;

// WebKit hands keys to the page one at a time, each after the page has taken the one before, so
// a burst typed just before a close can still be waiting in the window process when the page is
// asked to flush. A key queued behind them marks their end: when the page sees it, it has seen
// them all. No one types Ctrl+Alt+Shift+F24, and the page swallows it.
void queue_input_marker(Host& host) {
    GtkWidget* view = GTK_WIDGET(host.view);
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window) return;
    guint16 keycode = 0;
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    if (gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gdk_window_get_display(window)), GDK_KEY_F24, &keys,
            &n_keys) &&
        n_keys > 0)
        keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK;
        event->key.keyval = GDK_KEY_F24;
        event->key.hardware_keycode = keycode;
        if (keyboard) gdk_event_set_device(event, keyboard);
        gtk_widget_event(view, event);
        gdk_event_free(event);
    }
    ++host.input_markers;
}

void end_loop(Host& host) {
    if (host.loop_ended) return;
    host.loop_ended = true;
    gtk_main_quit();
}

void on_page_flushed(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) {
        spdlog::warn("the page's last flush failed: {}", error->message);
        g_error_free(error);
    }
    end_loop(*static_cast<Host*>(data));
}

void ask_page_to_flush(Host& host) {
    if (!host.view) return end_loop(host);
    queue_input_marker(host);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "markers", "u", host.input_markers);
    // An old page without the hook, or one that fails, still lets the process end.
    webkit_web_view_call_async_javascript_function(
        host.view, "return await window.__korvaneBeforeExit?.(markers) ?? null;", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, on_page_flushed, &host);
}

}  // namespace

void Host::quit(int status) {
    if (quitting) return;
    quitting = true;
    exit_status = status;
    save_window_state();
    flush_page_then_quit(*this);
}

void flush_page_then_quit(Host& host) {
    if (!host.view || !host.page_is_local()) return end_loop(host);
    // A signal can be handled before keys the display server sent earlier have been read: a round
    // trip brings them in, and they go to the view now, ahead of the marker.
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_display_sync(display);
        for (int left = kEventsTakenAtMost; left > 0; --left) {
            GdkEvent* event = gdk_event_get();
            if (!event) break;
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
    ask_page_to_flush(host);
    g_timeout_add_seconds(
        kFlushBoundSeconds,
        [](gpointer data) -> gboolean {
            auto& host = *static_cast<Host*>(data);
            if (!host.loop_ended) spdlog::warn("the page did not flush before exit in time");
            end_loop(host);
            return G_SOURCE_REMOVE;
        },
        &host);
}

void keep_page_alive(Host& host) {
    if (!host.window || !host.view || host.stage) return;
    GtkWidget* view = GTK_WIDGET(host.view);
    if (gtk_widget_get_parent(view) != host.window) return;
    int width = gtk_widget_get_allocated_width(view),
        height = gtk_widget_get_allocated_height(view);
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(host.window), view);
    host.stage = gtk_offscreen_window_new();
    gtk_widget_set_size_request(view, width, height);
    gtk_container_add(GTK_CONTAINER(host.stage), view);
    g_object_unref(view);
    gtk_widget_show(host.stage);
}

void quit_on_signals(Host& host) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                auto& host = *static_cast<Host*>(data);
                if (host.quitting) {
                    end_loop(host);
                } else {
                    host.quit(0);
                }
                return G_SOURCE_CONTINUE;
            },
            &host);
}

}  // namespace korvane::platform::gtk
