// The window host's shared state and its one window: size and place (saved and restored),
// moving and resizing from the undecorated page, and the navigations it allows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/app_context.hpp"
#include "platform/builtins.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/gtk/host.hpp"
#include "platform/window_state.hpp"

namespace korvane::platform::gtk {

inline constexpr const char* kAppOrigin = "korvane://localhost";

// Whether `uri` is one of the application's own pages.
inline bool is_app_page(const char* uri) {
    return uri && g_str_has_prefix(uri, (std::string(kAppOrigin) + "/").c_str());
}

struct Host;

class GtkWindowBackend : public WindowBackend {
  public:
    explicit GtkWindowBackend(Host& host) : host_(host) {}
    void show() override;
    void hide() override;
    void set_focus() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool is_maximized() override;
    bool is_visible() override;
    void start_dragging() override;
    void destroy() override;
    void set_background_color(Rgba color) override;

  private:
    Host& host_;
};

struct Host {
    const AppContext& context;
    GtkHostOptions options;
    GtkWidget* window = nullptr;
    // Until the window is first shown, the view sits in an off-screen window: a view in a
    // hidden window draws no frames, and the page asks for the window only after two.
    GtkWidget* stage = nullptr;
    WebKitWebView* view = nullptr;
    GtkCssProvider* css = nullptr;
    GtkWindowBackend backend{*this};
    std::unique_ptr<StandardBuiltins> builtins;
    int exit_status = 0;
    bool quitting = false;
    bool loop_ended = false;
    // The input markers queued behind the keys the view was handed (see last_flush.cpp).
    unsigned input_markers = 0;
    std::filesystem::path state_file;
    WindowState state;
    // The last press on the web view, for moving the window by the page's title bar.
    guint press_button = 0;
    double press_x = 0, press_y = 0;
    guint32 press_time = 0;
    int last_width = 0, last_height = 0;
    // The tray, once started. Command threads relabel it and may run on after this host has
    // gone, so they hold the slot itself, never the host.
    struct TraySlot {
        std::mutex lock;
        std::shared_ptr<SniTray> tray;
    };
    std::shared_ptr<TraySlot> tray = std::make_shared<TraySlot>();

    Host(const AppContext& c, const GtkHostOptions& o) : context(c), options(o) {}

    bool page_is_local() const {
        return is_app_page(view ? webkit_web_view_get_uri(view) : nullptr);
    }

    // Ends the application once the page has taken its keys and flushed (last_flush.cpp).
    void quit(int status);

    void show_window() {
        if (!window) return;
        if (stage) {
            g_object_ref(view);
            gtk_container_remove(GTK_CONTAINER(stage), GTK_WIDGET(view));
            gtk_widget_set_size_request(GTK_WIDGET(view), -1, -1);
            gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
            g_object_unref(view);
            gtk_widget_destroy(std::exchange(stage, nullptr));
        }
        gtk_widget_show(window);
    }

    void save_window_state() {
        if (state_file.empty() || !window) return;
        (void)write_window_state(state_file, context.window.label, state);
    }
};

// The window with its configured or saved size and place, holding `host.view`; a hidden
// window's page lays out off screen at the size the window will have.
void make_window(Host& host);

// Show, restore and focus; each request's failure is the window manager's business.
void focus_main_window(Host& host);
bool main_window_minimized(Host& host);

}  // namespace korvane::platform::gtk
