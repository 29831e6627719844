// A bare HTTP/1.1 client over one socket, for tests that need the exact bytes on the wire:
// targets sent as written, several requests on one connection, a head without its body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvane::testing {

// The head includes its closing blank line, and the body holds exactly the announced number of
// bytes.
struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
};

// Owns one socket and the bytes received but not yet handed out, which is what lets pipelined
// replies be read one by one.
class RawConnection {
  public:
    // A failed connect throws nothing: it leaves fd_ at -1, ok() turns false and send() of a
    // request then fails.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // Small writes go out at once instead of waiting to be merged.
        int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return fd_ >= 0; }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a closed peer into an error instead of a SIGPIPE that ends the test
            // program.
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // One reply with a Content-Length body (or a head that ends the connection).
    std::optional<RawReply> read_reply(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                RawReply reply;
                reply.head = buffer_.substr(0, end + 4);
                // "HTTP/1.1 " is 9 characters, so the code starts at index 9.
                reply.status = std::atoi(reply.head.c_str() + 9);
                std::size_t length = 0;
                // Lowercasing keeps the length, so the position also fits the original head. The
                // pattern is 17 characters, and stoul skips the space after it.
                auto at = lower(reply.head).find("\r\ncontent-length:");
                if (at != std::string::npos) length = std::stoul(reply.head.substr(at + 17));
                if (buffer_.size() >= end + 4 + length) {
                    reply.body = buffer_.substr(end + 4, length);
                    // Bytes past this reply stay for the next call.
                    buffer_.erase(0, end + 4 + length);
                    return reply;
                }
            }
            if (!fill(deadline)) return std::nullopt;
        }
    }

    // Bytes that arrive before the deadline (for streams).
    std::string read_some(std::chrono::milliseconds timeout) {
        // Receives at most once, so a caller that needs a whole frame has to call again and join
        // the parts.
        fill(std::chrono::steady_clock::now() + timeout);
        std::string out;
        out.swap(buffer_);
        return out;
    }

    // Whether the server has closed the connection within the time.
    bool closed_within(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (fill(deadline)) buffer_.clear();
        // False means that the time ran out with the connection still open; data that came
        // meanwhile is dropped.
        return eof_;
    }

  private:
    static std::string lower(std::string text) {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    // True only if new bytes were added. A timeout returns false and leaves eof_ alone, while a
    // close or a receive error, such as a reset, sets it for good.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

}  // namespace korvane::testing
