/*
 * Turns the steps given by the settle watch into a GLib timer and runs the release function when
 * that timer runs out undisturbed. One record per view holds the watch, the timer and the
 * function, and is attached to the view so that both end together. Page calls, their replies and
 * input events feed the watch on the main thread, and each result goes through a single apply
 * step.
 */
#include "platform/gtk/start_settle.hpp"

#include <memory>
#include <string>
#include <utility>

namespace korvane::platform::gtk {
namespace {

constexpr const char* kKey = "korvane-start-settle";

struct StartSettle {
    SettleWatch watch;
    std::function<void()> release;
    unsigned quiet_ms;
    // Zero means that no wait is running.
    guint timer = 0;

    // The timer carries a plain pointer to this record, so it must not outlive it.
    ~StartSettle() {
        if (timer) g_source_remove(timer);
    }

    void apply(SettleStep step);
};

gboolean wait_over(gpointer data) {
    auto& settle = *static_cast<StartSettle*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise a later
    // step would remove a source that is gone.
    settle.timer = 0;
    settle.apply(settle.watch.wait_over());
    return G_SOURCE_REMOVE;
}

void StartSettle::apply(SettleStep step) {
    switch (step) {
        case SettleStep::none:
            return;
        case SettleStep::start_wait:
            // A new wait replaces the running one: with 5000 ms, a start at 0 and an input at 3000
            // give the release at 8000.
            if (timer) g_source_remove(timer);
            timer = g_timeout_add(quiet_ms, wait_over, this);
            return;
        case SettleStep::cancel_wait:
            if (timer) g_source_remove(std::exchange(timer, 0));
            return;
        case SettleStep::release:
            release();
            return;
    }
}

// The record is held through a shared pointer so that a reply that comes back after the view
// has gone finds it gone too.
std::shared_ptr<StartSettle> settle_of(WebKitWebView* view) {
    auto* held =
        static_cast<std::shared_ptr<StartSettle>*>(g_object_get_data(G_OBJECT(view), kKey));
    return held ? *held : nullptr;
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    auto& settle = *static_cast<StartSettle*>(data);
    settle.apply(settle.watch.input());
    // FALSE lets the event go on to the page.
    return FALSE;
}

}  // namespace

void settle_after_vault_opening(WebKitWebView* view, std::function<void()> release,
                                unsigned quiet_ms) {
    auto settle = std::make_shared<StartSettle>();
    settle->release = std::move(release);
    settle->quiet_ms = quiet_ms;
    // Taken before the shared pointer is moved into the view's data; the input handlers use it
    // while the view keeps the record alive.
    auto* raw = settle.get();
    g_object_set_data_full(
        G_OBJECT(view), kKey, new std::shared_ptr<StartSettle>(std::move(settle)),
        [](gpointer held) { delete static_cast<std::shared_ptr<StartSettle>*>(held); });
    gtk_widget_add_events(GTK_WIDGET(view),
                          GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK | GDK_TOUCH_MASK);
    // Connected to the view itself, these run before WebKit hands the event to the page.
    for (const char* signal : {"key-press-event", "button-press-event", "touch-event"})
        g_signal_connect(view, signal, G_CALLBACK(on_input), raw);
}

std::function<void()> note_page_call(WebKitWebView* view, std::string_view command) {
    auto settle = view ? settle_of(view) : nullptr;
    if (!settle) return {};
    settle->apply(settle->watch.call(command));
    // With no opening in progress the reply cannot matter, so the caller gets an empty function.
    if (!settle->watch.pending()) return {};
    // The command is copied because the view of it may end before the reply comes.
    return [weak = std::weak_ptr<StartSettle>(settle), command = std::string(command)] {
        if (auto held = weak.lock()) held->apply(held->watch.replied(command));
    };
}

}  // namespace korvane::platform::gtk
