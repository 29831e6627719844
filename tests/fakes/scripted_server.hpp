// A small HTTP/1.1 server on 127.0.0.1 whose answers a test scripts, for the statuses and
// oddities a real WebDAV server will not produce on demand (410, 429 with Retry-After, 507,
// broken XML, stalls). It reads any method (PROPFIND and MKCOL included), answers one request
// per connection and closes it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

// A request as parsed off the wire. The path is the request target as sent, query included and
// nothing decoded.
struct ScriptedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// What the handler returns for one request. A default-constructed value is a 200 with an empty
// body. Content-Length and Connection are added when the answer is sent, so a script that lists
// them in headers sends them twice.
struct ScriptedResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Bytes sent raw in place of a well-formed answer (for broken replies), when not empty.
    std::string raw;
    // Waits this long before answering (to make the client give up).
    int delay_ms = 0;
};

// One thread accepts, reads, calls the handler and answers, one connection at a time, so a delayed
// answer also holds up the connections behind it. The handler runs on that thread, not the test's:
// state it shares with the test needs its own synchronisation.
class ScriptedServer {
  public:
    using Handler = std::function<ScriptedResponse(const ScriptedRequest&)>;

    explicit ScriptedServer(Handler handler) : handler_(std::move(handler)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed port makes the kernel choose a free one, and getsockname below reads it back.
        // Test processes running side by side therefore do not collide.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 64) != 0)
            throw std::runtime_error("scripted server: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because serve() uses the listening socket at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        // The order matters: the flag ends the loop, join waits for a request in progress, and
        // only then is the descriptor closed, so the thread cannot poll a number that has been
        // given to another file.
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    // Returns a copy made under the lock, as the server thread may be appending while a test
    // looks.
    std::vector<ScriptedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 50 ms limit is what lets an idle server notice stop_; a blocking accept would
            // hang the destructor.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            handle(fd);
            ::close(fd);
        }
    }

    // Appends whatever arrives next. False means nothing came for 5 s, the client closed, or the
    // read failed, and the caller then drops the connection unanswered.
    static bool read_more(int fd, std::string& buf) {
        char chunk[65536];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    void handle(int fd) {
        std::string buf;
        std::size_t end;
        // The read that completes the head may also bring part of the body, which is taken from
        // the buffer further down.
        while ((end = buf.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(fd, buf)) return;
        ScriptedRequest req;
        std::string head = buf.substr(0, end);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        // For "PROPFIND /a HTTP/1.1" the spaces are at 8 and 11, so two characters from 9 on give
        // "/a".
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t next = head.find("\r\n", pos);
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(pos, next - pos);
            if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                // A repeated header keeps only its last value.
                req.headers[name] = value;
            }
            pos = next + 2;
        }
        std::size_t length = 0;
        if (auto it = req.headers.find("content-length"); it != req.headers.end())
            length = std::stoul(it->second);
        req.body = buf.substr(end + 4);
        while (req.body.size() < length) {
            std::string more;
            if (!read_more(fd, more)) return;
            req.body += more;
        }
        {
            // Recorded before the handler runs, so a request the client gives up on still shows.
            // The lock is released first, which lets a handler call requests() itself.
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        ScriptedResponse res = handler_(req);
        if (res.delay_ms > 0) {
            // Sleeping in 10 ms steps lets the destructor cut a long stall short.
            for (int waited = 0; waited < res.delay_ms && !stop_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string out = res.raw;
        if (out.empty()) {
            out = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
            for (auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
            out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + res.body;
        }
        std::size_t sent = 0;
        while (sent < out.size()) {
            // send may take only part of a long answer, hence the loop. MSG_NOSIGNAL turns a
            // vanished client into an error return instead of a SIGPIPE that would end the test
            // process.
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ScriptedRequest> requests_;
};

}  // namespace korvane::testing
