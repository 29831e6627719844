#include "sync/providers/local/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace korvane::sync {

namespace {

std::unexpected<ReadFailure> failed(ReadFault fault, int err = 0) {
    return std::unexpected(ReadFailure{fault, err});
}

// Every piece of the file in order; the bound holds for what is read, not only for the size seen
// at the start, as the file may grow while it is read.
std::expected<void, ReadFailure> read_pieces(const std::filesystem::path& path, std::uint64_t limit,
                                             std::size_t* size,
                                             const std::function<bool(std::string_view)>& each) {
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
    if (size) *size = static_cast<std::size_t>(st.st_size);

    std::array<char, 65536> buffer;
    std::uint64_t read = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(ReadFault::Failed, errno);
        }
        if (n == 0) break;
        read += static_cast<std::uint64_t>(n);
        if (read > limit) return failed(ReadFault::TooLarge);
        if (!each(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    return {};
}

}  // namespace

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t limit) {
    std::string bytes;
    std::size_t size = 0;
    auto read = read_pieces(path, limit, &size, [&](std::string_view piece) {
        if (bytes.empty()) bytes.reserve(size);
        bytes += piece;
        return true;
    });
    if (!read) return std::unexpected(read.error());
    return bytes;
}

std::expected<void, ReadFailure> read_regular_file_pieces(
    const std::filesystem::path& path, std::uint64_t limit,
    const std::function<bool(std::string_view)>& each) {
    return read_pieces(path, limit, nullptr, each);
}

}  // namespace korvane::sync
