#include "sync/providers/local/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace korvane::sync {

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t limit) {
    const auto failed = [](ReadFault fault, int err = 0) {
        return std::unexpected(ReadFailure{fault, err});
    };
    // Looked at before opening: opening some devices already does something.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? failed(ReadFault::Missing) : failed(ReadFault::Failed, errno);
    if (!S_ISREG(st.st_mode)) return failed(ReadFault::NotRegular);

    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return failed(ReadFault::Missing);
        if (err == ELOOP) return failed(ReadFault::NotRegular);
        return failed(ReadFault::Failed, err);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checked again on what was opened: the entry may have been swapped since the look above.
    if (::fstat(fd, &st) != 0) return failed(ReadFault::Failed, errno);
    if (!S_ISREG(st.st_mode)) return failed(ReadFault::NotRegular);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return failed(ReadFault::TooLarge);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(ReadFault::Failed, errno);
        }
        if (n == 0) break;
        // The file may grow while it is read; the bound holds for what is read, not only for
        // the size seen at the start.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return failed(ReadFault::TooLarge);
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace korvane::sync
