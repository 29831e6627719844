/*
 * Runs blocking HTTP requests on libcurl and turns each outcome into a response or a described
 * error. send borrows a curl handle from a shared pool, points curl's callbacks at a Transfer on
 * its own stack and performs the request. While curl runs, the callbacks gather headers and body
 * and may abort, leaving a flag that tells send why. A transfer that succeeds offers its handle
 * back for reuse; one that fails destroys it. A mutex guards the pool, but the options are read
 * without it, so they must not change after construction.
 */
#include "net/http.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "base/text/ascii.hpp"

namespace korvane::net {
namespace {

// curl_global_init has to run before a handle is made, and several threads may build clients at
// once; call_once makes the later ones wait until the first has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Cleaning up a handle also closes the connections it keeps, so destroying an Easy is how send
// discards a connection.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks of one transfer collect.
struct Transfer {
    HttpResponse response;
    std::size_t max_body = 0;
    bool body_too_large = false;
    bool headers_done = false;
    // Borrowed from the request, which outlives the transfer because send blocks. The function
    // behind the pointer may be empty, so on_progress tests both before calling.
    const std::function<bool()>* abandon = nullptr;
    // curl's result code is the same for each abort made by on_progress, so this flag and too_slow
    // record which one it was.
    bool abandoned = false;
    // Fewer bytes than seconds in the no-data window, either way, ends the transfer. curl's own
    // low-speed check averages over a window that still counts the request just sent, so a
    // server that says nothing would get several seconds more than the window.
    std::chrono::steady_clock::duration window{};
    // Pairs of time and total bytes moved in both directions, oldest first. send puts in the first
    // pair with zero bytes, so silence is measured from the start of the request.
    std::deque<std::pair<std::chrono::steady_clock::time_point, curl_off_t>> moved;
    bool too_slow = false;
};

// curl calls this about once a second even when nothing moves, so a silent server is still
// noticed. With a window of 60 s and samples (0 s, 0 bytes) and (10 s, 500 bytes), a call at 75 s
// with the total still 500 drops the first sample, finds the second 65 s old and counts 0 bytes
// since then. That is fewer than 60, so the transfer ends.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    // The caller's function runs on the thread blocked in send, so a slow one holds up the
    // transfer itself.
    if (t->abandon && *t->abandon && (*t->abandon)()) {
        t->abandoned = true;
        return 1;  // aborts the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t total = down + up;
    // Idle calls add no sample, so the last entry keeps the time at which the total was last seen
    // to change.
    if (t->moved.empty() || t->moved.back().second != total) t->moved.emplace_back(now, total);
    // The oldest sample still inside the window, and the byte count just before it.
    while (t->moved.size() > 1 && now - t->moved[1].first >= t->window) t->moved.pop_front();
    // Until the front sample is a full window old there is too little history to judge, and the
    // transfer goes on.
    if (now - t->moved.front().first >= t->window) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t->window).count();
        // A window under a second truncates to 0 seconds. The floor of 1 keeps the test able to
        // fire, since a difference of 0 is not below 0.
        if (total - t->moved.front().second < std::max<curl_off_t>(1, secs)) {
            t->too_slow = true;
            return 1;
        }
    }
    return 0;
}

// Only a little unsent data is queued in the kernel, so that the upload's progress (and the
// no-data window) follows what really leaves on a slow link rather than a buffer filling at once.
int on_socket(void*, curl_socket_t fd, curlsocktype purpose) {
    // The callback reports success even if the option cannot be set, so a failed setsockopt does
    // not stop the connection.
    if (purpose == CURLSOCKTYPE_IPCXN) {
        int low_water = 16 * 1024;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &low_water, sizeof low_water);
    }
    return CURL_SOCKOPT_OK;
}

// curl hands over one header line per call without a terminating NUL, so its length comes from
// size * count. Returning another number would abort the transfer, which is why a line that fits
// none of the branches is passed over and still counted.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 100 Continue, say): the earlier headers were interim.
        t->response.headers.clear();
        t->headers_done = false;
    } else if (trim_ows(line).empty()) {
        // The blank line closes a header block. send uses this mark to tell a response that broke
        // off in its body from one whose headers did not fully arrive.
        t->headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // Splitting at the first colon leaves later ones in the value: "X-Time: 10:30" gives
        // "X-Time" and "10:30". Repeated names stay separate entries.
        t->response.headers.push_back({std::string(trim_ows(line.substr(0, colon))),
                                       std::string(trim_ows(line.substr(colon + 1))), false});
    }
    return size * count;
}

constexpr std::size_t kSmallBody = std::size_t{1} << 20;

// The bound is checked before the chunk is stored, so the body does not grow past it. With a bound
// of 1000 bytes and 990 held, a chunk of 20 would make 1010 and is refused whole, while a chunk of
// 10 just fits.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->response.body.size() + n > t->max_body) {
        t->body_too_large = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    std::string& body = t->response.body;
    // Past the first megabyte the body gets room up to its bound at once: doubling would hold
    // the old buffer and one twice its size together, up to three times the bound for an
    // answer that never ends. Pages of that room not yet written take no memory.
    if (const std::size_t need = body.size() + n; need > body.capacity() && need > kSmallBody)
        body.reserve(std::max(need, t->max_body));
    body.append(data, n);
    return n;
}

// classify maps these codes to Connect along with plain connection failures, so this test is what
// keeps a refused certificate distinguishable.
bool is_certificate_code(CURLcode code) {
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR ||
           code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    return std::ranges::any_of(headers,
                               [&](const HttpHeader& h) { return ascii_iequals(h.name, name); });
}

// got_response matters just for CURLE_RECV_ERROR and CURLE_GOT_NOTHING. A code not listed, such as
// the CURLE_ABORTED_BY_CALLBACK of an abandoned request, becomes Other.
HttpFailure::Kind classify(CURLcode code, bool got_response) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::Kind::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return HttpFailure::Kind::Connect;
        case CURLE_SEND_ERROR:
            return HttpFailure::Kind::Send;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            // Lost before a response arrived: the request did not get through.
            return got_response ? HttpFailure::Kind::Other : HttpFailure::Kind::Send;
        default:
            return HttpFailure::Kind::Other;
    }
}

}  // namespace

// The view points into this response's own header value, so it must not be used after the response
// is changed or destroyed. When a name is repeated, the later values are reached through headers.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (ascii_iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

std::string HttpError::display() const {
    std::string out = failure.text;
    if (!failure.url.empty()) out += " for url (" + redact_url(failure.url) + ")";
    return out;
}

// Optional parts are left out when unset. A curl time-out gives, for instance, "HttpError { kind:
// timeout, curl: 28, text: ..., url: ... }". The address passes through redact_url, while text and
// detail are written as they are.
std::string HttpError::debug() const {
    std::string out = "HttpError { kind: ";
    switch (failure.kind) {
        case HttpFailure::Kind::Timeout:
            out += "timeout";
            break;
        case HttpFailure::Kind::Connect:
            out += "connect";
            break;
        case HttpFailure::Kind::Send:
            out += "send";
            break;
        case HttpFailure::Kind::Status:
            out += "status " + std::to_string(failure.status);
            break;
        case HttpFailure::Kind::Other:
            out += "other";
            break;
    }
    if (curl_code != 0) out += ", curl: " + std::to_string(curl_code);
    if (untrusted_certificate) out += ", certificate verify failed";
    out += ", text: " + failure.text;
    if (!detail.empty()) out += ", detail: " + detail;
    if (!failure.url.empty()) out += ", url: " + redact_url(failure.url);
    out += " }";
    return out;
}

// Shared by the copies of a client through a shared_ptr, so the pooled handles live until the last
// copy is gone. The mutex covers idle alone.
struct HttpClient::State {
    HttpClientOptions options;
    std::mutex mutex;
    std::vector<Easy> idle;  // handles with live connections, reused between requests

    // A handle leaves the pool while in use, because a curl handle must not be used by two threads
    // at once. The most recently returned one is taken first.
    Easy take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                Easy easy = std::move(idle.back());
                idle.pop_back();
                // The reset puts the options back to curl's defaults, so nothing from the last
                // request carries over and send has to set each option again.
                curl_easy_reset(easy.get());  // keeps the connection cache
                return easy;
            }
        }
        // The lock is released by now, so making a handle does not hold up other threads. The
        // result may be null, which send checks.
        return Easy(curl_easy_init());
    }
    // At most 32 idle handles are kept. One more is destroyed with the parameter, which closes its
    // connections.
    void give_back(Easy easy) {
        std::lock_guard lock(mutex);
        if (idle.size() < 32) idle.push_back(std::move(easy));
    }
};

HttpClient::HttpClient(HttpClientOptions options) : state_(std::make_shared<State>()) {
    global_init();
    state_->options = std::move(options);
}

const HttpClientOptions& HttpClient::options() const {
    return state_->options;
}

// Responses such as 404 or 500 are returned as values here; the error side means that no complete
// response was obtained. Callers that want a failure for a status build it with status_failure.
HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    const HttpClientOptions& opt = state_->options;
    auto failure = [&](HttpFailure::Kind kind, std::string text, int code = 0) {
        HttpError e;
        e.failure = HttpFailure{kind, 0, request.url, std::move(text)};
        e.curl_code = code;
        return std::unexpected(std::move(e));
    };

    // A spent time is tested first, so abandon is not called in that case. This also applies when
    // without_total_timeout is set.
    const bool spent = request.total_timeout && request.total_timeout->count() <= 0;
    if (spent || (request.abandon && request.abandon())) {
        auto e = failure(spent ? HttpFailure::Kind::Timeout : HttpFailure::Kind::Other,
                         spent ? "the request's time ran out before it was sent"
                               : "the request was abandoned before it was sent");
        // Set for a spent time too, so the kind, Timeout or Other, tells the two cases apart.
        e.error().abandoned = true;
        return e;
    }

    Easy easy = state_->take();
    if (!easy) return failure(HttpFailure::Kind::Other, "builder error: cannot create a handle");
    CURL* h = easy.get();

    Transfer transfer;
    transfer.max_body = request.max_response_bytes.value_or(opt.max_response_bytes);
    // Zeroed so that it reads as an empty string when curl fails without writing a message.
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its time-outs, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back to the caller as an ordinary 3xx response.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes curl require that the certificate names the host being contacted.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opt.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, opt.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
    // curl reads 0 as no limit. A positive per-request time replaces the client's own: 5 s becomes
    // 5000, and without one the default 300 s becomes 300000. without_total_timeout wins over
    // both.
    curl_easy_setopt(
        h, CURLOPT_TIMEOUT_MS,
        request.without_total_timeout
            ? 0L
            : static_cast<long>(request.total_timeout.value_or(opt.total_timeout).count()));
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, on_socket);
    transfer.abandon = &request.abandon;
    transfer.window = opt.no_data_timeout;
    transfer.moved.emplace_back(std::chrono::steady_clock::now(), 0);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // curl leaves progress reporting off by default, and on_progress would then not be called,
    // losing both abandon and the no-data window.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Less than one byte per second over the no-data window ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds are needed here, and 0 would switch curl's check off, so a window of 500 ms is
    // raised from 0 to 1.
    curl_easy_setopt(
        h, CURLOPT_LOW_SPEED_TIME,
        std::max(
            1L,
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(opt.no_data_timeout).count())));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (!opt.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, opt.user_agent.c_str());

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // This replaces just the method word. Whether a body is sent depends on POSTFIELDS below,
        // so a POST without a body goes out with none.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // The explicit size lets a body hold NUL bytes, as curl would otherwise measure it with
        // strlen. POSTFIELDS does not copy, so the request's body must stay unchanged until
        // curl_easy_perform returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }

    curl_slist* raw = nullptr;
    auto add_header = [&](const HttpHeader& header) {
        std::string line = header.name + ":";
        if (header.value.empty())
            line = header.name + ";";  // curl's way to send an empty value
        else
            line += " " + header.value;
        raw = curl_slist_append(raw, line.c_str());
    };
    // A name present in both lists is added twice; the request's header does not replace the
    // default one.
    for (const auto& header : opt.default_headers) add_header(header);
    for (const auto& header : request.headers) add_header(header);
    // No 100-continue round trip before every upload, and no Content-Type the caller did not
    // set (curl would otherwise label every body as a form).
    if (request.body) raw = curl_slist_append(raw, "Expect:");
    if (request.body && !has_header(opt.default_headers, "Content-Type") &&
        !has_header(request.headers, "Content-Type"))
        raw = curl_slist_append(raw, "Content-Type:");
    // Ownership is taken once the list is complete. curl keeps just the pointer, so the list has
    // to live past curl_easy_perform.
    Slist headers(raw);
    if (raw) curl_easy_setopt(h, CURLOPT_HTTPHEADER, raw);

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The POSTFIELDS pointer and the header list die with this call; never leave them behind.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    // errbuf is on this stack frame, while the handle may go to the pool and outlive it.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    if (code != CURLE_OK) {
        bool got_response = status != 0 && transfer.headers_done;
        // Tested before the general path, because curl would report the refused chunk as a mere
        // write error. curl_code stays 0 here, and the status is kept in partial_status.
        if (transfer.body_too_large) {
            auto e = failure(HttpFailure::Kind::Other,
                             "error decoding response body: the response is larger than " +
                                 std::to_string(transfer.max_body) + " bytes");
            e.error().partial_status = static_cast<std::uint16_t>(status);
            e.error().body_too_large = true;
            return e;
        }
        std::string detail = errbuf;
        // Aborting from on_progress yields CURLE_ABORTED_BY_CALLBACK, which classify would make
        // Other. The code is replaced before the text and the kind are derived from it, so the two
        // agree on a time-out.
        if (transfer.too_slow) {
            // Reported as curl reports its own low-speed time-out.
            code = CURLE_OPERATION_TIMEDOUT;
            detail =
                "Operation too slow. Less than 1 bytes/sec transferred the last " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(transfer.window).count()) +
                " seconds";
        }
        std::string text = curl_easy_strerror(code);
        HttpError e;
        // detail is read here and moved away below, so the order of these statements matters.
        e.failure = HttpFailure{classify(code, got_response), 0, request.url,
                                detail.empty() ? text : text + ": " + detail};
        e.curl_code = static_cast<int>(code);
        e.untrusted_certificate = is_certificate_code(code);
        e.abandoned = transfer.abandoned;
        if (got_response) e.partial_status = static_cast<std::uint16_t>(status);
        e.detail = std::move(detail);
        // A handle that failed mid-transfer may hold a broken connection; drop it.
        return std::unexpected(std::move(e));
    }
    state_->give_back(std::move(easy));
    transfer.response.status = static_cast<std::uint16_t>(status);
    // The explicit move hands the body over without copying it, as a member of a local is not
    // moved by a plain return.
    return std::move(transfer.response);
}

// Statuses from 500 up read as server errors and lower ones as client errors: 404 gives "HTTP
// status client error (404 Not Found)".
HttpError status_failure(const HttpRequest& request, const HttpResponse& response) {
    HttpError e;
    std::string which = response.status >= 500 ? "server error" : "client error";
    e.failure = HttpFailure{HttpFailure::Kind::Status, response.status, request.url,
                            "HTTP status " + which + " (" + std::to_string(response.status) + " " +
                                std::string(reason_phrase(response.status)) + ")"};
    return e;
}

// Just error.failure is passed on. Code that needs abandoned, untrusted_certificate or
// partial_status has to read them from the HttpError first.
CoreError http_to_core_error(std::string_view label, const HttpError& error) {
    return http_error_to_app_error(label, error.failure);
}

// The views refer to string literals, so they stay valid for the whole run. status_failure puts
// these phrases into its text, so changing one changes that message.
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

}  // namespace korvane::net
