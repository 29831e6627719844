// Counts the repaints of the windows on the X display over a span, as the X server sees them:
// a damage report on any window mapped at the start, with reports closer than 4 ms taken as one
// frame. It sees the desktop window and the bare WebKitGTK window alike.
//   korvane_repaint_count SPAN_S   (prints the number of frames)
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A window that goes away while we watch it is no fault of the measurement.
static int ignore_errors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const double span = atof(argv[1]);
    Display* display = XOpenDisplay(NULL);
    int event_base = 0, error_base = 0;
    if (!display || !XDamageQueryExtension(display, &event_base, &error_base)) return 1;
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(display), parent = 0, *children = NULL;
    unsigned count = 0;
    XQueryTree(display, root, &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            XDamageCreate(display, children[i], XDamageReportNonEmpty);
    }
    if (children) XFree(children);
    XSync(display, False);
    const double end = now() + span;
    double last = -1;
    long frames = 0;
    for (double t = now(); t < end; t = now()) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != event_base + XDamageNotify) continue;
            const double at = now();
            if (at - last > 0.004) frames++;
            last = at;
            XDamageSubtract(display, ((XDamageNotifyEvent*)&event)->damage, None, None);
        }
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, (int)((end - t) * 1000) + 1);
    }
    printf("%ld\n", frames);
    return 0;
}
