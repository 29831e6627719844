// What the machine's GL is, for the web view's choice of drawing.
#pragma once

namespace korvane::platform::gtk {

// True when every EGL device is Mesa's software rasterizer; false when a device is hardware or
// the drivers cannot tell.
bool gl_is_software_only();

}  // namespace korvane::platform::gtk
