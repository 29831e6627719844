/*
 * Changes what the file system refuses, by a file's immutable flag or by a thread's capabilities.
 * The capabilities are dropped on a short-lived worker, which is joined before the result is read,
 * so the caller's own thread keeps its rights.
 */
#include "support/privileges.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

namespace korvane::testing {

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

bool set_immutable(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The present flags are read first, so that only the immutable bit changes.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

namespace {

// The raw system call changes the calling thread only (no library wrapper spreads it).
bool drop_override_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // Fills in the current sets, because capset below writes them all back.
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Only the effective set shrinks. Capability 1, for example, is bit 1 of word 0, a mask of
        // 2.
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool run_without_permission_override(const std::function<void()>& body) {
    bool ran = false;
    std::thread worker([&] {
        if (!drop_override_capabilities()) return;
        ran = true;
        body();
    });
    worker.join();
    return ran;
}

}  // namespace korvane::testing
