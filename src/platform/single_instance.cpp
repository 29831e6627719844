/*
 * Elects one running instance with a file lock and passes later launches to it over a Unix socket.
 * The winner of the lock binds the socket and gives both descriptors to a listener, whose thread
 * accepts launches and calls the handler. A loser connects, sends its working folder and
 * arguments, and waits for a one-byte reply. The encoder and the reader are two ends of one
 * message format and must change together. The lock is held as long as the listener lives, which
 * is what entitles its owner to delete the socket file.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace korvane::platform {
namespace {

constexpr std::size_t kMaxMessage = 1u << 20;
constexpr int kConnectAttempts = 40;  // the running instance may be between its lock and bind
// With 40 attempts, this pause lets a later launch wait about two seconds for the socket to
// appear.
constexpr auto kConnectPause = std::chrono::milliseconds(50);
constexpr char kReceived = 'k';

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed before all the bytes came; a receive timeout also lands here,
        // as a negative result.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A count, then each text as a length and its bytes: the working folder first, then the
// arguments.
std::string encode(const std::string& cwd, std::span<const std::string> args) {
    std::string out;
    // Lengths go out in native byte order, which suffices because both ends run on the same
    // machine. For the folder "/a" and the argument "app" the message is 4 + 4 + 2 + 4 + 3 = 17
    // bytes, with a count of 2.
    auto put = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put(static_cast<std::uint32_t>(args.size() + 1));
    put(static_cast<std::uint32_t>(cwd.size()));
    out += cwd;
    for (const auto& arg : args) {
        put(static_cast<std::uint32_t>(arg.size()));
        out += arg;
    }
    return out;
}

std::optional<SecondLaunch> read_launch(int fd) {
    std::uint32_t count = 0;
    // A count of zero is refused because the first text, the working folder, is taken
    // unconditionally below.
    if (!read_all(fd, &count, 4) || count == 0) return std::nullopt;
    std::vector<std::string> texts;
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!read_all(fd, &size, 4)) return std::nullopt;
        total += size + 4;
        if (total > kMaxMessage) return std::nullopt;
        std::string text(size, '\0');
        if (size && !read_all(fd, text.data(), size)) return std::nullopt;
        texts.push_back(std::move(text));
    }
    SecondLaunch launch;
    launch.cwd = std::move(texts.front());
    launch.args.assign(std::make_move_iterator(texts.begin() + 1),
                       std::make_move_iterator(texts.end()));
    return launch;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The comparison leaves room for the terminating zero: with Linux's 108-byte sun_path, the
    // longest path accepted has 107 bytes.
    if (text.size() >= sizeof addr.sun_path)
        return fail(ErrorKind::Io, "the runtime folder's path is too long for a socket");
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

Status hand_over(const std::filesystem::path& socket_path, std::span<const std::string> args,
                 const std::string& cwd) {
    auto addr = socket_address(socket_path);
    if (!addr) return std::unexpected(addr.error());
    int last_error = 0;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        // Each attempt gets a new socket, because the state of one whose connect failed is not
        // specified by POSIX.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(io_error(errno));
        // Only the connect is retried. Once connected, a failed exchange is final, so a launch is
        // not sent twice.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
            const std::string message = encode(cwd, args);
            char reply = 0;
            bool ok = write_all(fd, message.data(), message.size()) && read_all(fd, &reply, 1) &&
                      reply == kReceived;
            ::close(fd);
            if (ok) return {};
            return fail(ErrorKind::Io, "the running instance did not take the launch");
        }
        // Saved before close, which may overwrite errno.
        last_error = errno;
        ::close(fd);
        std::this_thread::sleep_for(kConnectPause);
    }
    return std::unexpected(io_error(last_error));
}

}  // namespace

// Takes over both descriptors; the destructor closes them.
InstanceListener::InstanceListener(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                                   SecondLaunchHandler handler)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      socket_path_(std::move(socket_path)),
      handler_(std::move(handler)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, since serve() reads the descriptors and the wake pipe from its first pass.
    thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    // The thread must be gone before the descriptors are closed, or it could poll a number that
    // has since been reused.
    if (thread_.joinable()) thread_.join();
    std::error_code ec;
    std::filesystem::remove(socket_path_, ec);
    // The lock goes last, after the socket file is removed. Were it released earlier, a new
    // instance could bind its own socket and have it deleted from here.
    for (int fd : {listen_fd_, wake_[0], wake_[1], lock_fd_})
        if (fd >= 0) ::close(fd);
}

void InstanceListener::serve() {
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The wake pipe is looked at before the listening socket, so a waiting client does not
        // delay shutdown.
        if (ready < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Only the same user may bring this instance forward or resize it.
        ucred peer{};
        socklen_t size = sizeof peer;
        // Clients are served one at a time, so a receive that gets nothing for two seconds fails
        // instead of letting a silent client hold the thread.
        timeval timeout{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Stays empty for another user's process or a broken message. The connection then closes
        // without a reply, which the sender reports as a launch not taken.
        std::optional<SecondLaunch> launch;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.uid == ::geteuid())
            launch = read_launch(client);
        // The reply goes out before the handler runs, so it confirms receipt and the second
        // process need not wait for the window work.
        if (launch) (void)write_all(client, &kReceived, 1);
        ::close(client);
        if (launch && handler_) handler_(std::move(*launch));
    }
}

Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir,
                                            std::string_view identifier,
                                            std::span<const std::string> args,
                                            const std::string& cwd, SecondLaunchHandler handler) {
    const auto base = runtime_dir / std::string(identifier);
    const auto lock_path = std::filesystem::path(base.string() + ".lock");
    const auto socket_path = std::filesystem::path(base.string() + ".sock");
    // Checked before the lock is taken, so a path that is too long leaves nothing to undo.
    auto addr = socket_address(socket_path);
    if (!addr) return std::unexpected(addr.error());

    // The lock file stays on disk; the flock on it, not its existence, marks a running instance,
    // and the kernel drops that when the process dies. O_CLOEXEC keeps an executed child from
    // holding the lock on.
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return std::unexpected(io_error(errno));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_fd);
        // Only EWOULDBLOCK means that another instance holds the lock; other errors are returned
        // without contacting anyone.
        if (error != EWOULDBLOCK) return std::unexpected(io_error(error));
        if (auto sent = hand_over(socket_path, args, cwd); !sent)
            return std::unexpected(sent.error());
        return InstanceClaim{};
    }

    // The lock is ours, so a socket file left behind is from an instance that died.
    ::unlink(socket_path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        const int error = errno;
        ::close(lock_fd);
        return std::unexpected(io_error(error));
    }
    // bind creates the socket file with 0777 & ~0177 = 0600, so only its owner can connect. The
    // mask is process-wide, so it is restored straight after the bind.
    const mode_t old_mask = ::umask(0177);
    const int bound = ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    const int bind_error = errno;
    ::umask(old_mask);
    if (bound != 0 || ::listen(listen_fd, 8) != 0) {
        const int error = bound != 0 ? bind_error : errno;
        ::close(listen_fd);
        ::close(lock_fd);
        return std::unexpected(io_error(error));
    }
    InstanceClaim claim;
    claim.listener =
        std::make_unique<InstanceListener>(lock_fd, listen_fd, socket_path, std::move(handler));
    return claim;
}

std::optional<std::filesystem::path> runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return std::nullopt;
    return std::filesystem::path(dir);
}

void on_second_instance(const SecondLaunch& launch, const InstanceWindowOps& ops) {
    // The break makes repeated flags resize once. Without a main window the resizing is skipped,
    // but the focus call below still happens.
    for (const auto& arg : launch.args) {
        if (arg != "--phone" && arg != "--mobile") continue;
        if (ops.has_main_window()) {
            ops.unmaximize();
            ops.set_narrow_size();
            ops.center();
        }
        break;
    }
    ops.focus_main_window();
}

}  // namespace korvane::platform
