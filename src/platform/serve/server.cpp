/*
 * A loopback HTTP/1.1 server in which one epoll thread does the socket work while a pool of
 * workers runs cpp-httplib on requests already gathered in memory. A connection is queued for a
 * worker once its head and body are in, and comes back with the answer collected in a string, to
 * be written out or kept open as an event stream. Other threads hand over pointers, payloads and
 * the stop flag under one mutex and wake the loop through an eventfd. While it runs, the loop
 * alone changes phases and destroys connections; stop() joins it before the workers.
 */
#include "platform/serve/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// The loop hands each gathered request to Server::process_request, a protected member of
// cpp-httplib, through its Stream interface; both are used as 0.11.4 has them.
#ifndef CPPHTTPLIB_VERSION
#error "the bridge needs cpp-httplib 0.11.4 (CPPHTTPLIB_VERSION is not defined)"
#endif
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "the bridge's connection loop calls cpp-httplib's protected Server::process_request "
              "as version 0.11.4 declares it: check LoopbackServer::Loop::serve and BufferedStream "
              "against the installed version before accepting it here");

namespace korvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Time-outs are looked at only in the sweep, so a connection can outlive its deadline by about
// this long.
constexpr std::chrono::milliseconds kSweep{100};
// What the loop sends of one answer in a turn, and of all answers without the caller's proof
// together: a turn stays short however many large answers are under way, so a call that
// arrives meanwhile is read and answered soon.
constexpr std::size_t kWriteSlice = 256 * 1024;
constexpr std::size_t kTurnWrites = 1024 * 1024;
// Descriptors kept free for the commands' own files and for the process.
constexpr std::size_t kSpareDescriptors = 64;

struct Connection;

// The loop's books for one client address. The entry goes when its last connection closes, so a
// reference or iterator to it must not be kept across close_connection or evict.
struct Peer {
    // Counts connections in whatever phase, so it can be larger than the size of `waiting`.
    std::size_t connections = 0;
    std::size_t streams = 0;
    std::list<Connection*> waiting;  // connections between requests or inside one, oldest first
};

// Writing: the loop sends a worker's answer, which holds no worker while the client reads slowly.
enum class Phase { Waiting, Busy, Writing, Stream };

// One client connection, owned by Loop::connections. While the phase is Busy a worker reads and
// fills it without the lock, so the loop looks at nothing but its phase until the pointer comes
// back through `returned`.
struct Connection {
    int fd = -1;
    std::string peer;
    int port = 0;
    Phase phase = Phase::Waiting;
    std::string in;
    // Zero means the head has not been parsed yet; a parsed request is never zero bytes long,
    // because its head counts too.
    std::size_t request_size = 0;  // head and body, once the head is known
    bool started = false;          // a byte of the next request has arrived
    bool proven = false;           // the request in hand carries the caller's proof
    // In Waiting, the time by which the request must arrive or move on; in Writing, the time by
    // which the client must take more bytes. Busy and Stream connections are not measured against
    // it.
    Clock::time_point deadline;
    // Valid only while `listed` is true; it lets unlist remove the connection without searching
    // the peer's list.
    std::list<Connection*>::iterator waiting_at;
    bool listed = false;
    // Set by the worker.
    bool accepts_brotli = false;
    // The worker sets this flag instead of the phase, because the loop reads phases without the
    // lock; on_returned turns it into Phase::Stream.
    bool becomes_stream = false;
    bool keep = false;
    // The answer being written (sent up to `out_at`, counted over `out` then `lasting`), or a
    // stream's unsent events.
    std::string out;
    // Only a view: the bytes must stay alive and unchanged until the answer is written or the
    // connection is closed.
    std::string_view lasting;  // a body the handler gave by reference
    std::size_t out_at = 0;
    Clock::time_point quiet_since;
};

// The connection this worker thread is serving, set only for the length of process_request. It is
// how the public methods called from a handler find their connection; on other threads it is null
// and they do nothing or return false.
thread_local Connection* tl_current = nullptr;

// Walks the list item by item and decides at the first coding that is exactly "br". For "gzip,
// br;q=0" the second item gives the coding "br" and q 0, so the result is false; "br;q=0.5" and a
// plain "br" give true. A wildcard "*" does not count as br.
bool accepts_brotli(std::string_view header) {
    // A coding list such as "gzip, deflate, br"; "br;q=0" refuses it.
    while (!header.empty()) {
        auto comma = header.find(',');
        std::string item(header.substr(0, comma));
        // An item of blanks alone becomes empty here, since erasing up to npos removes everything,
        // and then matches no coding.
        item.erase(0, item.find_first_not_of(' '));
        auto semi = item.find(';');
        std::string coding = item.substr(0, semi);
        coding.erase(coding.find_last_not_of(' ') + 1);
        if (coding == "br") {
            auto q = semi == std::string::npos ? std::string::npos : item.find("q=", semi);
            return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
        }
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

// The request a worker serves, read from the bytes the loop gathered. The answer is only
// collected here: the loop writes it, so a client that never reads cannot hold a worker.
class BufferedStream : public httplib::Stream {
  public:
    explicit BufferedStream(Connection& c) : c_(c) {}

    // Ends at request_size, not at the end of the buffer: bytes after it belong to a pipelined
    // request that answer_written keeps for the next round.
    bool is_readable() const override { return read_ < c_.request_size; }
    bool is_writable() const override { return true; }
    // Never blocks, as the whole request is in memory; once it is used up the count is 0, which a
    // reader takes as the end of the stream.
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, c_.request_size - read_);
        std::memcpy(ptr, c_.in.data() + read_, n);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    // Takes everything at once and reports full success, so a handler does not notice a slow or
    // vanished client.
    ssize_t write(const char* ptr, size_t size) override {
        pending_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.peer;
        port = c_.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return c_.fd; }

    // Moves the collected bytes out, so it is to be called once, after process_request has
    // returned.
    std::string take_answer() { return std::move(pending_); }

  private:
    Connection& c_;
    std::size_t read_ = 0;
    std::string pending_;
};

// The answer's next bytes, at most `budget` of them, as pieces of its head and of a body given
// by reference; gives the number of pieces.
std::size_t unsent(const Connection& c, std::size_t budget, iovec (&parts)[2]) {
    // out_at counts over both pieces as if they were joined. With 200 bytes in `out`, 1000 in
    // `lasting`, out_at 150 and a budget of 500, the pieces are the last 50 bytes of `out` and the
    // first 450 of `lasting`. An empty or fully sent piece is passed over.
    std::size_t count = 0, skip = c.out_at;
    for (std::string_view part : {std::string_view(c.out), c.lasting}) {
        if (skip >= part.size()) {
            skip -= part.size();
            continue;
        }
        const std::size_t length = std::min(budget, part.size() - skip);
        if (length == 0) break;
        // iovec has no const form; sendmsg only reads through the pointer, so the cast writes
        // nothing.
        parts[count++] = {const_cast<char*>(part.data() + skip), length};
        budget -= length;
        skip = 0;
    }
    return count;
}

// Frames one piece of a chunked body: the size in hex, then the bytes, each followed by CRLF. The
// 14 bytes of the keep-alive comment get the size line "e". An empty payload would give the zero
// chunk that ends the body, so callers must pass some bytes.
std::string chunk(std::string_view payload) {
    char size[24];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", payload.size());
    std::string out(size, static_cast<std::size_t>(n));
    out += payload;
    out += "\r\n";
    return out;
}

// A complete answer made without a worker. It announces "Connection: close", so the caller must
// close the connection after sending it. A status outside the list gets the reason "Error".
std::string status_reply(int status, std::string_view message) {
    const char* reason = status == 400   ? "Bad Request"
                         : status == 401 ? "Unauthorized"
                         : status == 411 ? "Length Required"
                         : status == 413 ? "Payload Too Large"
                         : status == 431 ? "Request Header Fields Too Large"
                                         : "Error";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(message.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(message);
}

}  // namespace

// The state behind LoopbackServer. Members fall into three groups: those set up by start() before
// the threads run, those touched by the loop thread alone, and those guarded by `mutex`; a new
// member has to be placed in one of them.
struct LoopbackServer::Loop {
    LoopbackServer& server;
    ServerLimits limits;
    HeadPolicy policy;

    int listen_fd = -1;
    int epoll_fd = -1;
    int wake_fd = -1;
    int spare_fd = -1;  // given up to take and drop a connection when descriptors run out
    std::thread thread;
    std::vector<std::thread> workers;

    // Loop thread only.
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::unordered_map<std::string, Peer> peers;
    // False while the listening socket is out of epoll because descriptors ran out; the sweep
    // tries to put it back.
    bool listening = true;

    std::mutex mutex;  // guards what the other threads hand over
    std::condition_variable work_ready;
    // The queues hold plain pointers. They stay valid because a Busy connection is off the waiting
    // list, out of epoll and passed over by the sweep, so nothing in the loop closes it.
    std::deque<Connection*> proven_jobs;
    std::deque<Connection*> other_jobs;
    std::size_t others_busy = 0;  // workers serving a request without the proof
    std::vector<Connection*> returned;
    // Payloads already in event form but not yet framed as chunks; send_to_streams frames each one
    // once for all streams.
    std::vector<std::string> events;
    // Streams per peer, including those a worker has claimed but not yet handed back. It is kept
    // apart from Peer::streams because workers check it and may not touch `peers`.
    std::unordered_map<std::string, std::size_t> stream_counts;
    bool stopping = false;

    Loop(LoopbackServer& s, ServerLimits l, HeadPolicy p)
        : server(s), limits(l), policy(std::move(p)) {}

    // Makes epoll_wait return. The result can be ignored: a nonblocking eventfd refuses the write
    // only when its counter is nearly full, and then it is readable already.
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    // The configured total, lowered to what the descriptor limit leaves. A limit of 1024 keeps
    // back max(64, 128) and allows 896; 256 keeps back 64 and allows 192; 100 is not above 128, so
    // half of it, 50, is allowed. The limit is read on each call, so a change takes effect while
    // running.
    std::size_t connection_cap() const {
        rlimit limit{};
        std::size_t cap = limits.connections_total;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            std::size_t usable =
                limit.rlim_cur > 2 * kSpareDescriptors
                    ? limit.rlim_cur - std::max<std::size_t>(kSpareDescriptors, limit.rlim_cur / 8)
                    : limit.rlim_cur / 2;
            cap = std::min(cap, usable);
        }
        return std::max<std::size_t>(cap, 1);
    }

    // Appending keeps the list ordered by when each connection last began to wait, which is why
    // evict takes the front.
    void list_waiting(Connection& c) {
        auto& peer = peers[c.peer];
        c.waiting_at = peer.waiting.insert(peer.waiting.end(), &c);
        c.listed = true;
    }
    void unlist(Connection& c) {
        if (!c.listed) return;
        peers[c.peer].waiting.erase(c.waiting_at);
        c.listed = false;
    }

    // The one way a connection ends while the loop runs: it undoes the list entry, the peer's
    // counts and the stream claim, then destroys `c`. Callers must not touch `c` afterwards.
    void close_connection(Connection& c) {
        unlist(c);
        auto& peer = peers[c.peer];
        --peer.connections;
        if (c.phase == Phase::Stream) {
            --peer.streams;
            std::lock_guard lock(mutex);
            if (--stream_counts[c.peer] == 0) stream_counts.erase(c.peer);
        }
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
        // Copied because erasing the map entry destroys `c`, while the peer's name is still needed
        // after it.
        const int fd = c.fd;
        const std::string name = c.peer;
        ::close(fd);
        connections.erase(fd);
        if (peers[name].connections == 0) peers.erase(name);
    }

    // Makes room by closing the oldest connection that waits for a request: of `only` when given,
    // else of the peer holding the most. False when every connection is busy or a stream.
    bool evict(const std::string* only) {
        // With no peer named, the one holding the most connections loses one, so a single busy
        // client gives way before those with few. Peers with nothing waiting are skipped however
        // many connections they hold.
        Peer* target = nullptr;
        if (only) {
            auto it = peers.find(*only);
            if (it != peers.end() && !it->second.waiting.empty()) target = &it->second;
        } else {
            for (auto& [name, peer] : peers)
                if (!peer.waiting.empty() && (!target || peer.connections > target->connections))
                    target = &peer;
        }
        if (!target) return false;
        close_connection(*target->waiting.front());
        return true;
    }

    void refuse_new(int fd) { ::close(fd); }

    // Accepts until the queue is empty, which the nonblocking listening socket reports as an error
    // that ends the loop. A newcomer at a limit displaces a waiting connection, and is itself
    // dropped only when none can be displaced.
    void accept_all() {
        while (listening) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int fd =
                ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                if (errno == EMFILE || errno == ENFILE) {
                    if (evict(nullptr)) continue;
                    // Nothing to give up: take the pending connection with the spare descriptor
                    // and drop it, so the queue drains instead of spinning the loop.
                    if (spare_fd >= 0) {
                        ::close(spare_fd);
                        int dropped = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (dropped >= 0) ::close(dropped);
                        spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                        continue;
                    }
                    pause_listening();
                }
                return;
            }
            char ip[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
            std::string peer = ip;
            // This limit counts all peers together, so the room may come from any of them; the
            // check below makes a peer over its own limit pay with one of its own connections.
            if (connections.size() >= connection_cap() && !evict(nullptr)) {
                refuse_new(fd);
                continue;
            }
            // Looked up only after the eviction above, which may have erased this very entry.
            auto found = peers.find(peer);
            if (found != peers.end() && found->second.connections >= limits.connections_per_peer &&
                !evict(&peer)) {
                refuse_new(fd);
                continue;
            }
            // Nothing ever waits on a connection: every call on it passes MSG_DONTWAIT.
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->peer = peer;
            c->port = ntohs(address.sin_port);
            // A connection that sends nothing is closed after the idle time; the first byte
            // switches it to the header time-out.
            c->deadline = Clock::now() + limits.idle_timeout;
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = fd;
            if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
                ::close(fd);
                continue;
            }
            // Counted only once epoll has taken the descriptor, so the failure path above has
            // nothing to undo but the descriptor itself.
            ++peers[peer].connections;
            list_waiting(*c);
            connections.emplace(fd, std::move(c));
        }
    }

    void pause_listening() {
        listening = false;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
    }
    void resume_listening() {
        if (listening) return;
        // An earlier attempt to reopen the spare may have failed, and without it the next shortage
        // would pause listening again.
        if (spare_fd < 0) spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listen_fd;
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &event) == 0) listening = true;
    }

    void send_now(Connection& c, std::string_view bytes) {
        // Best effort: a refusal is small and the connection closes after it.
        [[maybe_unused]] auto n =
            ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Reads what has arrived; hands a complete request to a worker.
    void on_readable(Connection& c) {
        char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                // The first byte fixes the deadline for the whole head, so sending it drop by drop
                // gains no time. Once the head is known, each arrival of body bytes renews the
                // deadline, so a large body may take long as long as it keeps moving.
                if (!c.started) {
                    c.started = true;
                    c.deadline = Clock::now() + limits.header_timeout;
                } else if (c.request_size) {
                    c.deadline = Clock::now() + limits.header_timeout;
                }
                c.in.append(buffer, static_cast<std::size_t>(n));
                // Stops gathering when a head is clearly too long, which bounds the buffer;
                // advance then refuses it.
                if (c.request_size == 0 && c.in.size() > limits.max_head + 4) break;
                if (c.request_size && c.in.size() >= c.request_size) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            close_connection(c);  // closed by the client, or failed
            return;
        }
        advance(c);
    }

    // Moves a request forward as far as the gathered bytes allow. It may be called repeatedly: the
    // head is parsed and judged once, then only the body's length is awaited. It may close `c`, so
    // callers return right after it.
    void advance(Connection& c) {
        if (c.request_size == 0) {
            auto head_length = request_head_length(c.in);
            if (!head_length) {
                if (c.in.size() > limits.max_head) {
                    send_now(c, status_reply(431, "request head too large"));
                    close_connection(c);
                }
                return;
            }
            // The buffer may also hold body bytes, so a head that is complete is measured by its
            // own length rather than by the buffer's size.
            if (*head_length > limits.max_head + 4) {
                send_now(c, status_reply(431, "request head too large"));
                close_connection(c);
                return;
            }
            auto head = parse_request_head(std::string_view(c.in).substr(0, *head_length));
            if (!head) {
                send_now(c, status_reply(400, "malformed request"));
                close_connection(c);
                return;
            }
            // The loop must know where the request ends before it gives it to a worker, and only
            // Content-Length tells it that.
            if (head->chunked) {
                send_now(c, status_reply(411, "a request body needs a Content-Length"));
                close_connection(c);
                return;
            }
            // Judged on the head alone: a refused request costs no worker, and its body is not
            // waited for.
            auto verdict = policy(*head);
            if (verdict.status != 0) {
                send_now(c, status_reply(verdict.status, verdict.message));
                close_connection(c);
                return;
            }
            c.proven = verdict.proven;
            // The go-ahead is sent only when the client may still be holding its body back; if the
            // body is already here the worker's answer follows directly.
            if (head->expects_continue && head->content_length > 0 &&
                c.in.size() < *head_length + head->content_length)
                send_now(c, "HTTP/1.1 100 Continue\r\n\r\n");
            // A head of 120 bytes with Content-Length 30 gives 150. Being nonzero, it also marks
            // the head as done for later calls.
            c.request_size = *head_length + head->content_length;
        }
        if (c.in.size() < c.request_size) return;
        // From here a worker owns the contents. Off the list, evict cannot pick the connection,
        // and out of epoll, further bytes or a hang-up cannot keep waking the loop for a socket
        // nobody reads yet.
        unlist(c);
        c.phase = Phase::Busy;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
        {
            std::lock_guard lock(mutex);
            (c.proven ? proven_jobs : other_jobs).push_back(&c);
        }
        work_ready.notify_one();
    }

    // A worker is done with `c`: its answer, if any, is in `c.out`.
    void on_returned(Connection& c, std::size_t& turn_budget) {
        if (c.becomes_stream) {
            // Set before anything can fail, because close_connection gives back the claim made in
            // adopt_event_stream only for this phase.
            c.phase = Phase::Stream;
            c.becomes_stream = false;
            ++peers[c.peer].streams;
            c.in.clear();
            c.quiet_since = Clock::now();
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = c.fd;
            if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &event) != 0) {
                close_connection(c);
                return;
            }
            flush_stream(c);  // the response head
            return;
        }
        c.phase = Phase::Writing;
        c.out_at = 0;
        c.deadline = Clock::now() + limits.write_timeout;
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.fd = c.fd;
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &event) != 0) {
            close_connection(c);
            return;
        }
        // Tried at once rather than on the next EPOLLOUT, since a fresh answer usually fits the
        // socket's buffer.
        write_answer(c, turn_budget);
    }

    // Sends what the socket takes of the answer; the client must keep taking it, or the
    // connection goes once the write time-out passes without progress.
    void write_answer(Connection& c, std::size_t& turn_budget) {
        // Answers with the proof get a full slice each; the others share the turn's 1 MiB, so four
        // full slices of 256 KiB use it up and a fifth such answer sends nothing until the next
        // turn.
        std::size_t budget = std::min(kWriteSlice, c.proven ? kWriteSlice : turn_budget);
        const std::size_t total = c.out.size() + c.lasting.size();
        while (c.out_at < total) {
            if (budget == 0) return;  // the socket is still writable: the loop comes back
            iovec parts[2];
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = unsent(c, budget, parts);
            ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                budget -= static_cast<std::size_t>(n);
                if (!c.proven) turn_budget -= static_cast<std::size_t>(n);
                c.out_at += static_cast<std::size_t>(n);
                // Any progress renews the deadline, so the time-out limits a stall and not the
                // length of the whole transfer.
                c.deadline = Clock::now() + limits.write_timeout;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            close_connection(c);
            return;
        }
        c.out.clear();
        c.lasting = {};
        c.out_at = 0;
        answer_written(c);
    }

    void answer_written(Connection& c) {
        if (!c.keep) {
            close_connection(c);
            return;
        }
        c.phase = Phase::Waiting;
        // Drops only the request just answered; bytes of a pipelined one stay at the front. With
        // 150 bytes answered out of 180 gathered, 30 remain and count as a request already
        // started.
        c.in.erase(0, c.request_size);
        c.request_size = 0;
        c.started = !c.in.empty();
        c.deadline = Clock::now() + (c.started ? limits.header_timeout : limits.idle_timeout);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = c.fd;
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &event) != 0) {
            close_connection(c);
            return;
        }
        // Must come before advance, which takes the connection off the list again if the next
        // request is complete.
        list_waiting(c);
        if (c.started) advance(c);  // a pipelined request may be complete already
    }

    // Sends as much of the backlog as the socket takes. It may close the connection, so callers
    // must not use `c` afterwards.
    void flush_stream(Connection& c) {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            close_connection(c);
            return;
        }
        // Checked after sending, so only what the client has failed to take counts; a reader that
        // falls too far behind is dropped instead of growing the buffer without end.
        if (c.out.size() > limits.stream_backlog) {
            close_connection(c);
            return;
        }
        epoll_event event{};
        // EPOLLOUT is asked for only while something is unsent; an idle stream's socket is almost
        // always writable and would wake the loop without pause.
        event.events = EPOLLIN | EPOLLRDHUP | (c.out.empty() ? 0u : EPOLLOUT);
        event.data.fd = c.fd;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &event);
    }

    void on_stream_event(Connection& c, std::uint32_t flags) {
        if (flags & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
            close_connection(c);
            return;
        }
        if (flags & EPOLLIN) {
            // Whatever a client sends on its event stream is not read as requests.
            char buffer[4096];
            // The bytes are taken and dropped so that epoll stops reporting them; a read of 0
            // means the client has closed.
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close_connection(c);
                return;
            }
        }
        if (flags & EPOLLOUT) flush_stream(c);
    }

    void send_to_streams(std::string_view payload) {
        const std::string framed = chunk(payload);
        // Collected first because flush_stream may close a connection, which would erase from the
        // map being walked.
        std::vector<Connection*> streams;
        for (auto& [fd, c] : connections)
            if (c->phase == Phase::Stream) streams.push_back(c.get());
        for (auto* c : streams) {
            c->out += framed;
            c->quiet_since = Clock::now();
            flush_stream(*c);
        }
    }

    void sweep() {
        const auto now = Clock::now();
        // Gathered before acting, since closing changes the map. The two lists cannot share a
        // connection: one takes Waiting and Writing, the other Stream.
        std::vector<Connection*> expired, quiet;
        for (auto& [fd, c] : connections) {
            if ((c->phase == Phase::Waiting || c->phase == Phase::Writing) && c->deadline <= now)
                expired.push_back(c.get());
            if (c->phase == Phase::Stream && now - c->quiet_since >= limits.stream_keep_alive)
                quiet.push_back(c.get());
        }
        for (auto* c : expired) close_connection(*c);
        for (auto* c : quiet) {
            // A line that starts with a colon is a comment in an event stream, so clients ignore
            // it; sending it also brings a dead connection to light.
            c->out += chunk(": keep-alive\n\n");
            c->quiet_since = now;
            flush_stream(*c);
        }
        if (!listening && connections.size() < connection_cap()) resume_listening();
    }

    // One turn collects hand-overs, starts returned answers, reads and accepts, writes, broadcasts
    // and then sweeps if due. Returned connections come before broadcasts so that a new stream's
    // response head is queued ahead of its first event.
    void run() {
        auto next_sweep = Clock::now() + kSweep;
        std::vector<epoll_event> ready(256);
        for (;;) {
            auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep - Clock::now());
            // The wait is held at 0 or more, because a negative time-out would make epoll_wait
            // sleep without limit.
            int n = ::epoll_wait(epoll_fd, ready.data(), static_cast<int>(ready.size()),
                                 static_cast<int>(std::max<long>(0, wait.count())));
            // Connections back from the workers first: their sockets may already be among the
            // ready ones.
            std::vector<Connection*> back;
            std::vector<std::string> sent;
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                back.swap(returned);
                sent.swap(events);
                stop = stopping;
            }
            if (stop) return;
            std::size_t turn_budget = kTurnWrites;
            for (auto* c : back) on_returned(*c, turn_budget);
            // Answers are written once this turn's requests are read and handed on, so a new
            // call does not wait behind the slices of every large answer in progress.
            std::vector<std::pair<int, std::uint32_t>> writable;
            for (int i = 0; i < n; ++i) {
                int fd = ready[i].data.fd;
                if (fd == wake_fd) {
                    std::uint64_t count;
                    [[maybe_unused]] auto r = ::read(wake_fd, &count, sizeof count);
                    continue;
                }
                if (fd == listen_fd) {
                    accept_all();
                    continue;
                }
                // Looked up by descriptor rather than by pointer, as an earlier step of this turn
                // may have closed the connection.
                auto it = connections.find(fd);
                if (it == connections.end()) continue;
                Connection& c = *it->second;
                if (c.phase == Phase::Stream)
                    on_stream_event(c, ready[i].events);
                else if (c.phase == Phase::Waiting)
                    on_readable(c);
                else if (c.phase == Phase::Writing)
                    writable.emplace_back(fd, std::uint32_t{ready[i].events});
            }
            for (auto [fd, flags] : writable) {
                // Checked again because requests and accepts handled since the event was noted may
                // have evicted connections or changed their phase.
                auto it = connections.find(fd);
                if (it == connections.end() || it->second->phase != Phase::Writing) continue;
                if (flags & (EPOLLERR | EPOLLHUP))
                    close_connection(*it->second);
                else
                    write_answer(*it->second, turn_budget);
            }
            for (const auto& payload : sent) send_to_streams(payload);
            if (Clock::now() >= next_sweep) {
                sweep();
                next_sweep = Clock::now() + kSweep;
            }
        }
    }

    // Under the lock: a request with the proof first, else one without while fewer than their
    // share of the workers serve such requests.
    Connection* next_job() {
        auto& queue = !proven_jobs.empty() ? proven_jobs : other_jobs;
        if (queue.empty() || (&queue == &other_jobs &&
                              others_busy >= std::max<std::size_t>(limits.workers_unproven, 1)))
            return nullptr;
        Connection* c = queue.front();
        queue.pop_front();
        if (!c->proven) ++others_busy;
        return c;
    }

    void work() {
        for (;;) {
            Connection* c = nullptr;
            bool closing = false;
            {
                std::unique_lock lock(mutex);
                // The job is looked for before the stop flag, so after stop a worker still takes
                // queued requests and leaves only when it is offered none.
                work_ready.wait(lock, [&] { return (c = next_job()) != nullptr || stopping; });
                if (!c) return;
                closing = stopping;
            }
            serve(*c, closing);
            // Copied before the hand-over: once `c` is in `returned`, the loop may destroy it at
            // any moment.
            const bool proven = c->proven;
            {
                std::lock_guard lock(mutex);
                returned.push_back(c);
                if (!proven) --others_busy;
            }
            // A request without the proof may be waiting for the share this one held.
            if (!proven) work_ready.notify_one();
            wake();
        }
    }

    // Runs one request through cpp-httplib on the worker's thread, without the lock, and leaves
    // the answer and its flags in `c`.
    void serve(Connection& c, bool closing) {
        BufferedStream stream(c);
        bool closed = false;
        tl_current = &c;
        // The connection may have served earlier requests, so what their handlers set is cleared
        // first.
        c.accepts_brotli = false;
        c.becomes_stream = false;
        c.lasting = {};
        bool ok = server.process_request(stream, closing, closed, [&c](httplib::Request& req) {
            // Noted before the header is erased, since request_accepts_brotli is asked later, from
            // inside the handler.
            c.accepts_brotli = accepts_brotli(req.get_header_value("Accept-Encoding"));
            // The loop has answered an Expect already, and bodies are never compressed here.
            req.headers.erase("Accept-Encoding");
            req.headers.erase("Expect");
        });
        tl_current = nullptr;
        c.out = stream.take_answer();
        // After a failure the collected bytes may not be the answer the body was meant for, so the
        // body is not sent behind them.
        if (!ok) c.lasting = {};
        c.keep = ok && !closed && !closing;
    }
};

LoopbackServer::LoopbackServer(ServerLimits limits, HeadPolicy policy)
    : loop_(std::make_unique<Loop>(*this, limits, std::move(policy))) {}

LoopbackServer::~LoopbackServer() {
    stop();
}

Result<int> LoopbackServer::start(int port) {
    auto& l = *loop_;
    l.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (l.listen_fd < 0) return fail(ErrorKind::Io, "cannot create the bridge's socket");
    int yes = 1;
    ::setsockopt(l.listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(l.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(l.listen_fd, SOMAXCONN) != 0 ||
        ::getsockname(l.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(l.listen_fd);
        l.listen_fd = -1;
        return fail(ErrorKind::Io, "cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    // cpp-httplib stops writing content once its own socket is gone, so it is given ours.
    svr_sock_ = l.listen_fd;
    l.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    l.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    l.spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = l.listen_fd;
    ::epoll_ctl(l.epoll_fd, EPOLL_CTL_ADD, l.listen_fd, &event);
    event.data.fd = l.wake_fd;
    ::epoll_ctl(l.epoll_fd, EPOLL_CTL_ADD, l.wake_fd, &event);
    // The loop enforces the idle time-out itself; cpp-httplib is given the same value in whole
    // seconds, so 1500 ms becomes 1.
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(l.limits.idle_timeout).count());
    set_keep_alive_max_count(1000000);
    for (std::size_t i = 0; i < l.limits.workers; ++i) l.workers.emplace_back([&l] { l.work(); });
    l.thread = std::thread([&l] { l.run(); });
    return static_cast<int>(ntohs(address.sin_port));
}

// Does nothing before a start or on a second call, since the loop thread is then not joinable.
void LoopbackServer::stop() {
    auto& l = *loop_;
    if (!l.thread.joinable()) return;
    {
        std::lock_guard lock(l.mutex);
        l.stopping = true;
    }
    l.wake();
    // The loop goes first so that nothing queues or closes connections any more. The workers may
    // still be using theirs, so descriptors and connections are released only after they are
    // joined.
    l.thread.join();
    l.work_ready.notify_all();
    for (auto& worker : l.workers) worker.join();
    l.workers.clear();
    for (auto& [fd, c] : l.connections) ::close(fd);
    l.connections.clear();
    l.peers.clear();
    svr_sock_ = INVALID_SOCKET;
    for (int* fd : {&l.listen_fd, &l.epoll_fd, &l.wake_fd, &l.spare_fd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

// Called from a handler to keep its connection open for broadcasts. The claim is counted under the
// lock right here, so two workers cannot both take a peer's last place; close_connection gives it
// back.
bool LoopbackServer::adopt_event_stream() {
    Connection* c = tl_current;
    if (!c) return false;
    auto& l = *loop_;
    std::lock_guard lock(l.mutex);
    auto& count = l.stream_counts[c->peer];
    if (count >= l.limits.streams_per_peer) return false;
    ++count;
    c->becomes_stream = true;
    return true;
}

// May be called from any thread: it only queues, and the loop does the sending. "ok" becomes
// "data: ok" and two newlines, 10 bytes, which chunk() frames with the size "a".
void LoopbackServer::broadcast(std::string_view data) {
    std::string payload = "data: ";
    payload += data;
    payload += "\n\n";
    {
        std::lock_guard lock(loop_->mutex);
        loop_->events.push_back(std::move(payload));
    }
    loop_->wake();
}

// Keeps a view and copies nothing; the loop sends it directly after what cpp-httplib wrote. The
// bytes must therefore outlive the handler, until the answer is written or the connection closed.
void LoopbackServer::send_lasting_body(std::string_view body) {
    if (tl_current) tl_current->lasting = body;
}

// Reports what serve noted from the request's header, which the handler itself no longer sees;
// false outside a request.
bool LoopbackServer::request_accepts_brotli() {
    return tl_current && tl_current->accepts_brotli;
}

}  // namespace korvane::platform
