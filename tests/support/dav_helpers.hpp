// What the WebDAV test servers (Apache, nginx, rclone) share: free ports on 127.0.0.1, waiting
// for a port to answer, a shell command without its output, and a placeholder filled in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing::dav {

// Ports the system hands out now; held open together so that they differ.
inline std::vector<int> free_ports(std::size_t count) {
    std::vector<int> fds(count), ports(count);
    for (std::size_t i = 0; i < count; ++i) {
        fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr), &len);
        ports[i] = ntohs(addr.sin_port);
    }
    for (int fd : fds) ::close(fd);
    return ports;
}

// True once something accepts connections on 127.0.0.1:`port`, false after `limit`.
inline bool wait_for_port(int port, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// True once the process has ended. A daemon's ended master stays a zombie until whoever adopted
// it reaps it, which may take a while; it counts as ended.
inline bool process_gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Sends SIGTERM to a daemon and waits up to ten seconds for it to end.
inline void stop_daemon(int pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 1000 && !process_gone(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

inline bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace korvane::testing::dav
