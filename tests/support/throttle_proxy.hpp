// A TCP proxy on 127.0.0.1 in front of a real server that lets the client's bytes through at a
// set rate, as a slow uplink does; the server's answers pass at full speed. Its receive buffer is
// kept small so that the client sees its upload move at that rate, not a kernel buffer filling.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.hpp"

namespace korvane::testing {

class ThrottleProxy {
  public:
    ThrottleProxy(int upstream_port, std::size_t upload_bytes_per_second)
        : upstream_port_(upstream_port), rate_(upload_bytes_per_second) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        small_receive_buffer(listen_fd_);
        sockaddr_in addr = loopback_address(0);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 64) != 0)
            throw std::runtime_error("throttle proxy: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ThrottleProxy(const ThrottleProxy&) = delete;
    ThrottleProxy& operator=(const ThrottleProxy&) = delete;
    ~ThrottleProxy() {
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& t : pipes_) t.join();
        ::close(listen_fd_);
    }

    int port() const { return port_; }
    // The same address with the proxy's port in place of the server's.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    static void small_receive_buffer(int fd) {
        int size = 8 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

    void accept_loop() {
        for (;;) {
            const int client = ::accept(listen_fd_, nullptr, nullptr);
            if (client < 0 || stopping_) {
                if (client >= 0) ::close(client);
                return;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr = loopback_address(upstream_port_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard lock(mutex_);
            pipes_.emplace_back([this, client, server] { pipe(client, server); });
        }
    }

    // Moves bytes both ways until either side closes; the client's at the set rate.
    void pipe(int client, int server) {
        using Clock = std::chrono::steady_clock;
        const std::size_t chunk = std::max<std::size_t>(1, rate_ / 20);
        std::vector<char> buffer(64 * 1024);
        Clock::time_point next_up = Clock::now();
        for (;;) {
            if (stopping_) break;
            const bool may_send_up = Clock::now() >= next_up;
            pollfd fds[2] = {{client, static_cast<short>(may_send_up ? POLLIN : 0), 0},
                             {server, POLLIN, 0}};
            ::poll(fds, 2, may_send_up ? 100 : 5);
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buffer.data(), chunk, 0);
                if (n <= 0 || !send_all(server, buffer.data(), static_cast<std::size_t>(n))) break;
                next_up = Clock::now() +
                          std::chrono::microseconds(static_cast<long long>(n) * 1'000'000 / rate_);
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
                if (n <= 0 || !send_all(client, buffer.data(), static_cast<std::size_t>(n))) break;
            }
        }
        ::close(client);
        ::close(server);
    }

    int upstream_port_;
    std::size_t rate_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> pipes_;
};

}  // namespace korvane::testing
