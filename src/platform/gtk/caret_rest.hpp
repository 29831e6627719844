// The web view's text caret stops blinking once the user has left the window alone for
// gtk-cursor-blink-timeout seconds, as GTK's own entries do. WebKit blinks it for as long as
// the view has the focus, and each blink is a frame drawn: a window left open on a note would
// never rest.
#pragma once

#include <gtk/gtk.h>

namespace korvane::platform::gtk {

// Watches `window`'s activity and the key, pointer and touch input `view` receives. After the
// timeout with no input while the window is active, this process's gtk-cursor-blink-time is
// made longer than any session, with the caret shown; the next input, or the window losing the
// activity, gives the setting back its own value (the desktop's or GTK's default), so the caret
// blinks again. Where the desktop turns blinking off, the caret is held still the same way, as
// WebKit would otherwise draw it every frame. Ends with `window`.
void rest_caret_when_idle(GtkWidget* window, GtkWidget* view);

}  // namespace korvane::platform::gtk
