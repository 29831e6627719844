#include "sync/providers/webdav/write_guard.hpp"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "base/timefmt.hpp"
#include "sync/providers/webdav/address.hpp"

namespace korvane::sync {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::mutex& timing_mutex() {
    static std::mutex m;
    return m;
}
WebdavLockTiming& timing_value() {
    static WebdavLockTiming t;
    return t;
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                   raw.size());
    hex.pop_back();
    return hex;
}

constexpr std::string_view kLockInfo =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:lockinfo xmlns:d=\"DAV:\"><d:lockscope><d:exclusive/></d:lockscope>"
    "<d:locktype><d:write/></d:locktype><d:owner>Korvane manifest write</d:owner></d:lockinfo>";

Result<net::HttpResponse> send_lock(const WebdavConnection& connection, const std::string& url,
                                    seconds lease) {
    return webdav_send(connection, "LOCK", url,
                       {{"Timeout", "Second-" + std::to_string(lease.count())},
                        {"Depth", "0"},
                        {"Content-Type", "application/xml; charset=utf-8"}},
                       std::string(kLockInfo));
}

// The text of the first element with local name `name` ("<d:name>text</d:name>").
std::optional<std::string_view> element_text(std::string_view xml, std::string_view name) {
    for (std::size_t at = xml.find(name); at != std::string_view::npos;
         at = xml.find(name, at + 1)) {
        const bool starts = at > 0 && (xml[at - 1] == '<' || xml[at - 1] == ':');
        const std::size_t end = at + name.size();
        if (!starts || end >= xml.size() || xml[end] != '>') continue;
        // A start tag: the text runs to the next "<".
        std::size_t lt = xml.rfind('<', at);
        if (lt == std::string_view::npos || xml.substr(lt + 1).starts_with("/")) continue;
        const std::size_t close = xml.find('<', end + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view text = xml.substr(end + 1, close - end - 1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\n' ||
                                 text.front() == '\r' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                                 text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }
    return std::nullopt;
}

// The token of a granted lock: the Lock-Token header, or the href of the answer's locktoken.
std::string lock_token(const net::HttpResponse& response) {
    if (auto header = response.header("Lock-Token"); header && !header->empty()) {
        std::string token(*header);
        if (!token.starts_with('<')) token = "<" + token + ">";
        return token;
    }
    const std::size_t at = response.body.find("locktoken");
    if (at == std::string::npos) return {};
    if (auto href = element_text(std::string_view(response.body).substr(at), "href");
        href && !href->empty())
        return "<" + std::string(*href) + ">";
    return {};
}

// The lease a LOCK answer grants ("Second-60"), when it says.
std::optional<seconds> granted_lease(const net::HttpResponse& response) {
    auto text = element_text(response.body, "timeout");
    if (!text || !text->starts_with("Second-")) return std::nullopt;
    text->remove_prefix(7);
    long long n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size() || n <= 0) return std::nullopt;
    return seconds(n);
}

// What is kept back from a lease for the clocks and the last request.
Clock::duration margin(seconds lease) {
    return std::min<Clock::duration>(seconds(10), lease / 3);
}

// Statuses that end a probe or a lock attempt with their error instead of an answer.
bool is_failure(std::uint16_t status) {
    return status == 401 || status == 429 || status == 507 || status == 503;
}

void send_quietly(const WebdavConnection& connection, std::string_view method,
                  const std::string& url, std::vector<net::HttpHeader> headers = {}) {
    auto answer = webdav_send(connection, method, url, std::move(headers));
    if (!answer || (!answer->ok() && answer->status != 404))
        spdlog::warn("sync: {} {} during the WebDAV write check failed: {}", method,
                     redact_url_credentials(url),
                     answer ? std::to_string(answer->status) : answer.error().detail);
}

Result<WebdavWriteGuard> probe(const WebdavConnection& connection, const std::string& root) {
    const std::string token = random_hex(8);
    const std::string file = root + "probe-" + token;
    const std::string folder = root + "probe-" + token + ".d/";
    WebdavWriteGuard guard;

    auto put = [&](std::vector<net::HttpHeader> headers,
                   std::string body) -> Result<net::HttpResponse> {
        net::HttpResponse answer =
            TRY(webdav_send(connection, "PUT", file, std::move(headers), std::move(body)));
        if (is_failure(answer.status))
            return std::unexpected(
                webdav_status_error("PUT", file, answer.status, &answer.headers));
        return answer;
    };
    const net::HttpResponse made = TRY(put({}, "Korvane checks what this server honours."));
    if (!made.ok())
        return std::unexpected(webdav_status_error("PUT", file, made.status, &made.headers));
    struct Remove {
        const WebdavConnection& connection;
        const std::string& file;
        ~Remove() { send_quietly(connection, "DELETE", file); }
    } remove{connection, file};

    guard.if_match =
        TRY(put({{"If-Match", "\"korvane-probe-" + token + "\""}}, "changed")).status == 412;
    guard.if_none_match = TRY(put({{"If-None-Match", "*"}}, "changed again")).status == 412;

    const net::HttpResponse first = TRY(send_lock(connection, file, seconds(30)));
    if (first.status == 401 || first.status == 507)
        return std::unexpected(webdav_status_error("LOCK", file, first.status, &first.headers));
    if (first.ok()) {
        const std::string held = lock_token(first);
        const net::HttpResponse second = TRY(send_lock(connection, file, seconds(30)));
        guard.dav_lock = !held.empty() && (second.status == 423 || second.status == 412);
        if (second.ok()) {
            if (std::string other = lock_token(second); !other.empty())
                send_quietly(connection, "UNLOCK", file, {{"Lock-Token", other}});
        }
        if (!held.empty()) send_quietly(connection, "UNLOCK", file, {{"Lock-Token", held}});
    }

    const net::HttpResponse mkcol = TRY(webdav_send(connection, "MKCOL", folder));
    if (is_failure(mkcol.status))
        return std::unexpected(webdav_status_error("MKCOL", folder, mkcol.status, &mkcol.headers));
    if (mkcol.ok()) {
        const net::HttpResponse again = TRY(webdav_send(connection, "MKCOL", folder));
        guard.exclusive_mkcol = again.status == 405;
        send_quietly(connection, "DELETE", folder);
    }
    return guard;
}

struct GuardEntry {
    std::mutex mutex;
    std::optional<WebdavWriteGuard> guard;
};
std::mutex& guards_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<GuardEntry>>& guards() {
    static std::map<std::string, std::shared_ptr<GuardEntry>> g;
    return g;
}

struct Age {
    bool gone = false;
    std::optional<seconds> age;  // none when the server does not say
};

// How long ago the collection was made, by the server's own clock where it sends one.
Result<Age> collection_age(const WebdavConnection& connection, const std::string& url) {
    const net::HttpResponse answer = TRY(webdav_propfind_request(connection, url, "0"));
    if (answer.status == 404 || answer.status == 410) return Age{true, std::nullopt};
    if (!answer.ok())
        return std::unexpected(
            webdav_status_error("PROPFIND", url, answer.status, &answer.headers));
    const std::vector<DavEntry> entries = TRY(parse_propfind(answer.body));
    if (entries.empty() || !entries.front().modified_ms) return Age{};
    std::int64_t now_ms = to_unix_millis(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    if (auto date = answer.header("Date")) {
        if (auto parsed = parse_rfc2822(*date)) now_ms = to_unix_millis(*parsed);
    }
    return Age{false, std::chrono::duration_cast<seconds>(
                          milliseconds(now_ms - *entries.front().modified_ms))};
}

bool stale(const Age& age, seconds lease) {
    return age.age && *age.age > lease + seconds(10);
}

// Removes a lock collection whose device never removed it, one breaker at a time: the breaker
// takes a collection of its own and looks again before it deletes, so a lock another device
// took meanwhile is never removed. True when the lock may be tried again at once.
Result<bool> break_if_stale(const WebdavConnection& connection, const std::string& root,
                            seconds lease) {
    const std::string lock = WebdavManifestLock::lock_collection(root);
    const Age age = TRY(collection_age(connection, lock));
    if (age.gone) return true;
    if (!stale(age, lease)) return false;
    const std::string breaker = WebdavManifestLock::breaker_collection(root);
    const net::HttpResponse made = TRY(webdav_send(connection, "MKCOL", breaker));
    if (made.ok()) {
        const Age again = TRY(collection_age(connection, lock));
        if (stale(again, lease)) {
            spdlog::warn(
                "sync: removing the WebDAV manifest lock {} left {}s ago by a device that "
                "did not finish",
                redact_url_credentials(lock), again.age->count());
            send_quietly(connection, "DELETE", lock);
        }
        send_quietly(connection, "DELETE", breaker);
        return true;
    }
    if (made.status != 405)
        return std::unexpected(webdav_status_error("MKCOL", breaker, made.status, &made.headers));
    // Another device is breaking it, or crashed while it did.
    if (stale(TRY(collection_age(connection, breaker)), lease))
        send_quietly(connection, "DELETE", breaker);
    return false;
}

}  // namespace

void set_webdav_lock_timing_for_testing(WebdavLockTiming timing) {
    std::lock_guard lock(timing_mutex());
    timing_value() = timing;
}
WebdavLockTiming webdav_lock_timing() {
    std::lock_guard lock(timing_mutex());
    return timing_value();
}

Result<WebdavWriteGuard> webdav_write_guard(const WebdavConnection& connection,
                                            const std::string& root) {
    std::shared_ptr<GuardEntry> entry;
    {
        std::lock_guard lock(guards_mutex());
        auto& slot = guards()[root];
        if (!slot) slot = std::make_shared<GuardEntry>();
        entry = slot;
    }
    std::lock_guard lock(entry->mutex);
    if (entry->guard) return *entry->guard;
    const WebdavWriteGuard guard = TRY(probe(connection, root));
    entry->guard = guard;
    spdlog::info(
        "sync: WebDAV server at {}: If-Match {}, If-None-Match {}, LOCK {}, exclusive MKCOL {}",
        redact_url_credentials(root), guard.if_match ? "honoured" : "ignored",
        guard.if_none_match ? "honoured" : "ignored", guard.dav_lock ? "honoured" : "not offered",
        guard.exclusive_mkcol ? "yes" : "no");
    if (guard.lock() == WebdavLockKind::None && !guard.if_match)
        spdlog::warn("sync: {} ({})", kWebdavUnguardedNotice, redact_url_credentials(root));
    return guard;
}

void forget_webdav_write_guards() {
    std::lock_guard lock(guards_mutex());
    guards().clear();
}

WebdavManifestLock::WebdavManifestLock(const WebdavConnection& connection, WebdavLockKind kind,
                                       std::string url, std::string token,
                                       Clock::time_point deadline)
    : connection_(&connection),
      kind_(kind),
      url_(std::move(url)),
      token_(std::move(token)),
      deadline_(deadline) {}

WebdavManifestLock::WebdavManifestLock(WebdavManifestLock&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      kind_(other.kind_),
      url_(std::move(other.url_)),
      token_(std::move(other.token_)),
      deadline_(other.deadline_) {}

WebdavManifestLock::~WebdavManifestLock() {
    release();
}

void WebdavManifestLock::release() {
    if (!connection_) return;
    if (kind_ == WebdavLockKind::DavLock)
        send_quietly(*connection_, "UNLOCK", url_, {{"Lock-Token", token_}});
    else if (kind_ == WebdavLockKind::Collection)
        send_quietly(*connection_, "DELETE", url_);
    connection_ = nullptr;
}

milliseconds WebdavManifestLock::remaining() const {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()));
}

Result<WebdavManifestLock> WebdavManifestLock::acquire(const WebdavConnection& connection,
                                                       const std::string& root,
                                                       WebdavLockKind kind) {
    const WebdavLockTiming timing = webdav_lock_timing();
    const Clock::time_point give_up = Clock::now() + timing.wait;
    Clock::time_point next_stale_check = Clock::now();
    milliseconds pause(20);
    thread_local std::minstd_rand jitter(std::random_device{}());
    for (;;) {
        const Clock::time_point sent = Clock::now();
        if (kind == WebdavLockKind::DavLock) {
            const std::string url = lock_file(root);
            const net::HttpResponse answer = TRY(send_lock(connection, url, timing.lease));
            if (answer.ok()) {
                std::string token = lock_token(answer);
                if (token.empty())
                    return fail(ErrorKind::Sync, "LOCK " + redact_url_credentials(url) +
                                                     " was granted without a lock token");
                const seconds lease =
                    std::min(timing.lease, granted_lease(answer).value_or(timing.lease));
                return WebdavManifestLock(connection, kind, url, std::move(token),
                                          sent + lease - margin(lease));
            }
            if (answer.status != 423 && answer.status != 412)
                return std::unexpected(
                    webdav_status_error("LOCK", url, answer.status, &answer.headers));
        } else {
            const std::string url = lock_collection(root);
            const net::HttpResponse answer = TRY(webdav_send(connection, "MKCOL", url));
            if (answer.ok())
                return WebdavManifestLock(connection, kind, url, {},
                                          sent + timing.lease - margin(timing.lease));
            if (answer.status != 405)
                return std::unexpected(
                    webdav_status_error("MKCOL", url, answer.status, &answer.headers));
            if (Clock::now() >= next_stale_check) {
                next_stale_check = Clock::now() + seconds(2);
                if (TRY(break_if_stale(connection, root, timing.lease))) continue;
            }
        }
        if (Clock::now() + pause >= give_up)
            return fail(ErrorKind::PreconditionFailed,
                        "Another device is writing the WebDAV manifest at the moment");
        std::this_thread::sleep_for(pause + milliseconds(jitter() % (pause.count() + 1)));
        pause = std::min(pause * 2, milliseconds(400));
    }
}

}  // namespace korvane::sync
