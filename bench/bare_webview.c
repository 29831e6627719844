// The peer of the idle-window measurement: a bare WebKitGTK window showing one address, with
// nothing of the application's host around it.
//   korvane_bare_webview URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The size the desktop window takes on the 1280x800 screen of the measurement, so both lay
    // the page out alike.
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
