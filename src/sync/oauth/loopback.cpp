/*
 * Waits on a loopback socket for a browser's redirect and turns it into an authorisation code or
 * an error. bind_oauth_loopback opens the listener, and port() tells which port the system gave
 * it. serve_oauth_redirect then takes the listener over and runs one poll loop: it accepts
 * connections, take_bytes fills each one's buffer, and answer parses a finished request, writes a
 * page and tells whether the wait is over. The open connections sit in one vector, oldest first,
 * and their time limits nest: quiet time within the connection's allowance, within the total.
 */
#include "sync/oauth/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"
#include "config/config.hpp"

namespace korvane::sync {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kNotCompletedPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Korvane</title><p>Sign-in was not completed. "
    "You can close this tab and return to Korvane.</p>";
constexpr std::string_view kMismatchPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Korvane</title><p>This sign-in link did not "
    "match the one Korvane is waiting for. Go back to Korvane and try again.</p>";
constexpr std::string_view kNotFoundPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Korvane</title><p>Nothing here.</p>";

constexpr std::size_t kMaxRequestBytes = 8192;

// At most this many connections are read at once; a new one past it pushes out the oldest, which
// a browser that has just been redirected never is.
constexpr std::size_t kMaxConnections = 256;
constexpr std::string_view kExpectedStart = "GET /";

// Cut to whole milliseconds. A time already past gives 0, since poll takes a negative timeout as
// no limit.
int remaining_ms(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// One accepted connection while its request is read.
struct Pending {
    // Not closed by this struct, which the vector moves about; serve_oauth_redirect closes it.
    int fd = -1;
    std::string buffer;
    Clock::time_point until;      // the connection's whole allowance
    Clock::time_point quiet_end;  // the next byte must come by then
};

enum class Read { More, Complete, Refused };

// Takes what the socket holds. Complete once the headers ended, the buffer is full, or the peer
// stopped sending; Refused as soon as the bytes cannot begin the redirect's request line.
Read take_bytes(Pending& c, const RedirectLimits& limits) {
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // 0 means the peer finished sending. Other receive errors end here too, so what has
        // arrived is still answered.
        if (n <= 0) return Read::Complete;
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        // Each chunk renews the quiet time but never past the whole allowance.
        c.quiet_end = std::min(c.until, Clock::now() + limits.per_receive);
        const std::size_t head = std::min(c.buffer.size(), kExpectedStart.size());
        // Compares only as many bytes as have come: "GE" may still become a match, while "POST" is
        // refused at its first byte.
        if (std::string_view(c.buffer).substr(0, head) != kExpectedStart.substr(0, head))
            return Read::Refused;
        // The search covers the whole buffer because the blank line may be split between two
        // receives.
        if (c.buffer.size() >= kMaxRequestBytes || c.buffer.find("\r\n\r\n") != std::string::npos)
            return Read::Complete;
    }
    return Read::More;
}

// The second word of the first line: "GET /?code=a HTTP/1.1" gives "/?code=a". With fewer than two
// words the result is empty. It points into `request`, which must outlive it.
std::string_view request_target(std::string_view request) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    while (i < line.size() && !is_space(line[i])) ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !is_space(line[end])) ++end;
    return line.substr(i, end - i);
}

// The first of several equal keys wins. The pointer is into `pairs` and lasts only as long as they
// do.
const std::string* first_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                               std::string_view key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

// What one request settles: nothing (keep waiting) or the outcome of the sign-in.
std::optional<Result<std::string>> answer(int fd, std::string_view request,
                                          std::string_view expected_state, std::string_view label,
                                          std::string_view success_page) {
    const std::string_view target = request_target(request);
    const auto question = target.find('?');
    // Without a "?" the whole target is the path. A browser's request for "/favicon.ico" ends here
    // and the wait goes on.
    if (target.substr(0, question) != "/") {
        write_http_response(fd, "404 Not Found", kNotFoundPage);
        return std::nullopt;
    }
    const auto pairs = parse_query(
        question == std::string_view::npos ? std::string_view{} : target.substr(question + 1));
    // The state is checked before anything else is read, so a request without the expected one can
    // neither finish the sign-in nor make it fail.
    const std::string* state = first_value(pairs, "state");
    if (state == nullptr || *state != expected_state) {
        write_http_response(fd, "400 Bad Request", kMismatchPage);
        return std::nullopt;
    }
    // An error takes precedence over a code in the same request.
    if (const std::string* error = first_value(pairs, "error")) {
        write_http_response(fd, "200 OK", kNotCompletedPage);
        if (*error == "access_denied")
            return fail(ErrorKind::Sync, fmt::format("{} sign-in was cancelled.", label));
        return fail(ErrorKind::Sync, fmt::format("{} sign-in failed ({}).", label, *error));
    }
    const std::string* code = first_value(pairs, "code");
    if (code == nullptr || code->empty()) {
        write_http_response(fd, "400 Bad Request", kMismatchPage);
        return std::nullopt;
    }
    write_http_response(fd, "200 OK", success_page);
    return *code;
}

}  // namespace

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    close();
}

void LoopbackListener::close() {
    // The field is -1 before the descriptor is closed, so a further close() or the destructor does
    // nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Asks the socket, since bind was given port 0 and the number exists only afterwards. On a closed
// listener this gives an error.
Result<std::uint16_t> LoopbackListener::port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(io_error(errno));
    return ntohs(addr.sin_port);
}

Result<LoopbackListener> bind_oauth_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(io_error(errno));
    // Owns the descriptor from here on, so the failure return below closes it; errno is read
    // before that happens.
    LoopbackListener listener(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0)
        return fail(io_error(errno));
    return listener;
}

std::string oauth_success_page(std::string_view label, std::string_view language) {
    const bool id = language == "id";
    const std::string heading = std::string(label) + (id ? " Terhubung" : " Connected");
    const std::string title = "Korvane - " + heading;
    const std::string_view paragraph =
        id ? "Otorisasi berhasil! Kamu dapat menutup jendela peramban ini dan kembali ke Korvane."
           : "Authorization was successful! You can safely close this browser window or return "
             "to Korvane.";
    // Doubled braces are fmt's way to write the single ones that CSS and the script need. With the
    // label "Cloud" the title reads "Korvane - Cloud Connected".
    return fmt::format(
        "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "<title>{}</title>\n<style>\n"
        "body{{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#18181b;color:#f4f4f5;font-family:system-ui,sans-serif}}\n"
        ".card{{max-width:440px;margin:24px;padding:32px;background:#27272a;"
        "border:1px solid #3f3f46;border-radius:12px;text-align:center}}\n"
        "h2{{margin:0 0 12px;color:#34d399;font-size:20px;font-weight:600}}\n"
        "p{{margin:0;color:#a1a1aa;font-size:14px}}\n"
        "</style>\n</head>\n<body>\n<div class=\"card\">\n<h2>{}</h2>\n<p>{}</p>\n</div>\n"
        "<script>try{{window.close()}}catch(e){{}}</script>\n</body>\n</html>\n",
        title, heading, paragraph);
}

Result<std::string> serve_oauth_redirect(LoopbackListener listener, std::string_view state,
                                         const RedirectLimits& limits, std::string_view label,
                                         std::string_view success_page) {
    // The accept loop below runs until nothing is waiting; on a blocking socket its last call
    // would hang and stall the connections already open.
    const int flags = ::fcntl(listener.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(ErrorKind::Io, os_error_text(errno));
    const auto deadline = Clock::now() + limits.total;
    // Connections are read side by side, so idle or slow ones cannot keep the browser's
    // redirect waiting behind them.
    std::vector<Pending> open;
    auto close_at = [&](std::size_t i) {
        ::close(open[i].fd);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    };
    // Closes what is still open on each way out. It is declared after `open` and so destroyed
    // before it; close_at removes what it closes, so no descriptor is closed twice.
    struct CloseAll {
        std::vector<Pending>& open;
        ~CloseAll() {
            for (const Pending& c : open) ::close(c.fd);
        }
    } close_all{open};
    std::vector<pollfd> polled;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return fail(ErrorKind::Sync,
                        fmt::format("{} sign-in timed out. Please try again.", label));
        auto wake = deadline;
        // Slot 0 is the listener and slot i + 1 belongs to open[i]. The revents start at 0, so
        // after an interrupted poll only the time checks act.
        polled.assign(1, pollfd{listener.fd(), POLLIN, 0});
        for (const Pending& c : open) {
            polled.push_back(pollfd{c.fd, POLLIN, 0});
            // quiet_end never lies past the connection's `until`, so waking for it covers both
            // limits.
            wake = std::min(wake, c.quiet_end);
        }
        // With 0.4 ms left the remainder is cut to 0, and poll would return at once again and
        // again; at least 1 ms makes it wait.
        const int ready = ::poll(polled.data(), polled.size(), std::max(1, remaining_ms(wake)));
        if (ready < 0 && errno != EINTR) return fail(ErrorKind::Io, os_error_text(errno));
        // Requests first: the browser's may already be complete among them.
        for (std::size_t i = open.size(); i-- > 0;) {
            // Going from the back, close_at(i) shifts only entries already handled, so the slots
            // in `polled` still fit the rest. After close_at this reference must not be used.
            Pending& c = open[i];
            Read read = Read::More;
            if (polled[i + 1].revents != 0) read = take_bytes(c, limits);
            // Out of time counts as complete: a connection that sent nothing has an empty target
            // and gets the 404 page.
            if (read == Read::More && Clock::now() >= c.quiet_end) read = Read::Complete;
            if (read == Read::Refused) close_at(i);
            if (read != Read::Complete) continue;
            const std::string request = utf8_lossy(c.buffer);
            auto outcome = answer(c.fd, request, state, label, success_page);
            close_at(i);
            if (outcome) return std::move(*outcome);
        }
        if ((polled[0].revents & POLLIN) == 0) continue;
        for (;;) {
            const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                if ((errno == EMFILE || errno == ENFILE) && !open.empty()) {
                    // Out of descriptors: giving up the oldest connection frees one for the retry.
                    close_at(0);
                    continue;
                }
                // Ends only this round of accepting; a client that left before it was accepted is
                // no reason to fail the sign-in.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ||
                    errno == EMFILE || errno == ENFILE)
                    break;
                return fail(ErrorKind::Io, os_error_text(errno));
            }
            if (open.size() >= kMaxConnections) close_at(0);
            const auto started = Clock::now();
            // With the default limits a silent connection is answered after 2 s and one that keeps
            // trickling bytes after 5 s, or sooner if the total runs out.
            const auto until = std::min(deadline, started + limits.per_connection);
            open.push_back(Pending{fd, {}, until, std::min(until, started + limits.per_receive)});
        }
    }
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        // Empty pieces are skipped, so "a=1&&b" gives a with "1" and b with an empty value.
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            // Decoding comes after the split, so "%26" or "%3D" in a value cannot divide it. Only
            // the first "=" separates: "a=b=c" gives a with "b=c".
            out.emplace_back(percent_decode_query(piece.substr(0, eq)),
                             eq == std::string_view::npos
                                 ? std::string()
                                 : percent_decode_query(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::string percent_decode_query(std::string_view text) {
    // The UTF-8 repair must come last, since one character may span several escapes, as in
    // "%C3%A9".
    return utf8_lossy(percent_decode_lenient(text));
}

// The length counts bytes, not characters, as HTTP requires.
std::string http_response_text(std::string_view status, std::string_view body) {
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
        status, body.size(), body);
}

void write_http_response(int fd, std::string_view status, std::string_view body) {
    const std::string text = http_response_text(status, body);
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE, which would by default end the process. Accepted
        // sockets do not block, so a full send buffer also ends the write.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string oauth_page_language(const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) return "en";
    auto loaded = load_config(*config_dir);
    // A configuration that fails to load also gives English rather than an error.
    return loaded ? loaded->config.ui.language : "en";
}

}  // namespace korvane::sync
