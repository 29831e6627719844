// The EGL devices as the drivers list them: a machine without a GPU (a virtual machine, a remote
// desktop, Xvfb) has only Mesa's software one.
#include "platform/gtk/gl_probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string_view>
#include <vector>

namespace korvane::platform::gtk {
namespace {

// Compares whole space-separated words, so a name that is only the start of a longer one does not
// match. Looking for "A_xy" in "A_x A_xy", the first word fails, four characters are dropped, and
// the rest matches.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    for (std::string_view rest = list; !rest.empty();) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

// Any failed step gives false, so the caller keeps its default drawing unless software is certain.
bool gl_is_software_only() {
    if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                       "EGL_EXT_device_enumeration"))
        return false;
    // A non-null address does not prove support for an extension function, hence the extension
    // check before it.
    auto query_devices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (query_devices == nullptr || query_string == nullptr) return false;
    // The first call only counts the devices; the second fills the array and rewrites the count.
    // One hardware device among several is enough for false.
    EGLint count = 0;
    if (!query_devices(0, nullptr, &count) || count <= 0) return false;
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!query_devices(count, devices.data(), &count)) return false;
    for (EGLint i = 0; i < count; ++i)
        if (!has_extension(query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS),
                           "EGL_MESA_device_software"))
            return false;
    return count > 0;
}

}  // namespace korvane::platform::gtk
