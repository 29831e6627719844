/*
 * Relays one request per connection to the upstream server while taking away what keeps writers
 * apart. The accept loop gives each client a detached thread running serve(), which reads the
 * whole request, refuses LOCK itself, and otherwise rewrites the headers, forwards the request and
 * relays the buffered response. The mutex guards the counts and the number of open connections;
 * the destructor waits for that number to reach zero, because the threads use this object.
 */
#include "support/no_lock_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/loopback_socket.hpp"

namespace korvane::testing {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool send_text(int fd, const std::string& data) {
    return send_all(fd, data.data(), data.size());
}

// Appends what `fd` has to `buffer`; false once it closed, failed, stayed silent for a minute,
// or the proxy stops.
bool read_more(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    char chunk[65536];
    // Polls in steps of 50 ms so that a stop is noticed quickly. The minute starts afresh with
    // each call, so it limits silence and not the whole transfer.
    for (int waited = 0; waited < 60'000; waited += 50) {
        if (stopping) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0) return false;
        if (ready == 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

struct Request {
    std::string method;
    std::string request_line;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
};

std::optional<Request> read_request(int fd, const std::atomic<bool>& stopping) {
    std::string buffer;
    std::size_t end;
    // What arrives may run past the blank line; those bytes become the start of the body below.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!read_more(fd, buffer, stopping)) return std::nullopt;
    Request req;
    std::size_t at = buffer.find("\r\n");
    req.request_line = buffer.substr(0, at);
    req.method = req.request_line.substr(0, req.request_line.find(' '));
    std::size_t length = 0;
    // The last header line ends at `end` itself, so `at` then becomes end + 2 and the loop stops;
    // with no headers it does not run at all.
    for (at += 2; at < end;) {
        std::size_t next = buffer.find("\r\n", at);
        const std::string line = buffer.substr(at, next - at);
        at = next + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        req.headers.emplace_back(lower(line.substr(0, colon)), value);
        if (req.headers.back().first == "content-length") length = std::stoul(value);
    }
    req.body = buffer.substr(end + 4);
    // Without a Content-Length the length is 0, and the body is just what came along with the
    // headers.
    while (req.body.size() < length)
        if (!read_more(fd, req.body, stopping)) return std::nullopt;
    return req;
}

int status_of(const std::string& response) {
    // In "HTTP/1.1 405 Method Not Allowed" the first space is at 8, so the number is read from 9
    // and gives 405. A response too short to hold a status gives 0.
    const std::size_t space = response.find(' ');
    if (space == std::string::npos || response.size() < space + 4) return 0;
    return std::atoi(response.c_str() + space + 1);
}

constexpr const char* kNotAllowed =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD, PUT, DELETE, PROPFIND, MKCOL\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kCreated =
    "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

NoLockProxy::NoLockProxy(const std::string& upstream) {
    // The last colon is the one before the port, not the one after "http".
    const std::size_t colon = upstream.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("no-lock proxy: no port");
    upstream_port_ = std::stoi(upstream.substr(colon + 1));
    listen_fd_ = listen_on_loopback(port_, "no-lock proxy");
    acceptor_ = std::thread([this] { accept_loop(); });
}

NoLockProxy::~NoLockProxy() {
    // Set before the shutdown wakes the acceptor, so that it returns instead of serving on. Once
    // it is joined no connection can be added, and the wait below can rely on the count.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return open_ == 0; });
    ::close(listen_fd_);
}

std::string NoLockProxy::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

NoLockProxy::Counts NoLockProxy::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void NoLockProxy::accept_loop() {
    for (;;) {
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0 || stopping_) {
            if (client >= 0) ::close(client);
            return;
        }
        {
            // Counted before the thread starts, so the destructor cannot miss a connection whose
            // thread has yet to run.
            std::lock_guard lock(mutex_);
            ++open_;
        }
        // Detached, and counted instead: a long run opens hundreds of thousands of connections.
        std::thread([this, client] {
            serve(client);
            ::close(client);
            std::lock_guard lock(mutex_);
            // Notified under the lock, so the destructor cannot finish its wait and destroy the
            // condition variable during this call.
            if (--open_ == 0) ended_.notify_all();
        }).detach();
    }
}

void NoLockProxy::serve(int client) {
    const std::optional<Request> req = read_request(client, stopping_);
    if (!req) return;
    if (req->method == "LOCK") {
        {
            std::lock_guard lock(mutex_);
            ++counts_.locks_refused;
        }
        send_text(client, kNotAllowed);
        return;
    }
    std::string out = req->request_line + "\r\n";
    bool dropped = false;
    for (const auto& [name, value] : req->headers) {
        if (name == "if-match" || name == "if-none-match") {
            // A flag, so a request carrying both headers counts once.
            dropped = true;
            continue;
        }
        // The proxy writes its own: "connection: close" makes the upstream's close mark the end of
        // the response, and the length is that of the body actually read.
        if (name == "connection" || name == "keep-alive" || name == "content-length") continue;
        out += name + ": " + value + "\r\n";
    }
    // An empty PUT still states a length of 0.
    if (!req->body.empty() || req->method == "PUT")
        out += "content-length: " + std::to_string(req->body.size()) + "\r\n";
    out += "connection: close\r\n\r\n" + req->body;

    const int server = connect_to_loopback(upstream_port_);
    if (server < 0) return;
    if (!send_text(server, out)) {
        ::close(server);
        return;
    }
    std::string response;
    while (read_more(server, response, stopping_)) {
    }
    ::close(server);
    // A 405 to MKCOL means the collection is there already.
    const bool faked = req->method == "MKCOL" && status_of(response) == 405;
    {
        // Counted before the answer goes out, so a client that has its response finds it in
        // counts().
        std::lock_guard lock(mutex_);
        counts_.conditions_dropped += dropped ? 1 : 0;
        counts_.mkcols_faked += faked ? 1 : 0;
    }
    send_text(client, faked ? std::string(kCreated) : response);
}

}  // namespace korvane::testing
