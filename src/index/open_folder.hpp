// The folder of the notes a thread is reading, held open so that each note is opened by its
// name alone: the kernel then looks up one name, not every folder of the path again.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace korvane {

// Made, used and dropped on one thread: under ThreadFiles::own its descriptor is valid only in
// that thread's file table.
class OpenFolder {
  public:
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { close(); }

    // The descriptor to open `path` at, and in `name` the part of `path` to open there:
    // AT_FDCWD and the whole path when the folder cannot be opened.
    int at(std::string_view path, std::string_view& name) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) {
            name = path;
            return AT_FDCWD;
        }
        name = path.substr(slash + 1);
        const std::string_view dir = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
        if (fd_ < 0 || dir != dir_) {
            close();
            dir_.assign(dir);
            fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd_ < 0) {
            name = path;
            return AT_FDCWD;
        }
        return fd_;
    }

  private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string dir_;
    int fd_ = -1;
};

}  // namespace korvane
