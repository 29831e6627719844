// The peer of the idle-window measurement: a bare WebKitGTK window showing one static page, with
// the web view set up as the desktop window sets up its own (the same settings, background and
// memory-pressure poll, GL compositing off where only a software rasterizer exists) and nothing
// of the application around it.
//   korvane_bare_webview URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gl_probe.hpp"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, 300);
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (korvane::platform::gtk::gl_is_software_only())
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background{15 / 255.0, 15 / 255.0, 14 / 255.0, 1};
    webkit_web_view_set_background_color(view, &background);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // The size the desktop window takes on the 1280x800 screen of the measurement, so both lay
    // the page out alike.
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
