/*
 * Finds out by experiment which write conditions and locks a WebDAV server honours, and takes,
 * renews and releases the lock under which the manifest is replaced. The result of a probe is kept
 * per root in a process-wide map. Acquiring polls the server with growing pauses, has stale locks
 * ended by helpers from elsewhere, and on success wraps the lock in a Held state that a background
 * thread renews. That thread moves the deadline from which remaining() is computed, and release()
 * stops and joins it before the lock is given up on the server.
 */
#include "sync/providers/webdav/write_guard.hpp"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "sync/providers/webdav/address.hpp"
#include "sync/providers/webdav/stale_locks.hpp"

namespace korvane::sync {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::mutex& timing_mutex() {
    static std::mutex m;
    return m;
}
// Read and written under timing_mutex(), so that a change of the timing cannot race with a thread
// that is taking a lock.
WebdavLockTiming& timing_value() {
    static WebdavLockTiming t;
    return t;
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a terminating NUL, so the buffer needs one byte more than the
    // digits: 8 random bytes take 17 here, and pop_back() leaves 16.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                   raw.size());
    hex.pop_back();
    return hex;
}

constexpr std::string_view kWriterOwner = "Korvane manifest write";
constexpr std::string_view kMarkText =
    "Korvane rewrites this file while one of its devices holds the lock on manifest.lock.\n";

// Writes the renewal mark; only an answer that comes while the lock may still be relied on is
// any use, so it is given up after `left`.
Result<net::HttpResponse> write_mark(const WebdavConnection& connection, const std::string& root,
                                     milliseconds left) {
    return webdav_send(connection, "PUT", WebdavManifestLock::renewal_mark(root), {},
                       std::string(kMarkText), {kWebdavAnswerLimit, left, {}});
}

std::string lock_info(std::string_view owner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:lockinfo xmlns:d=\"DAV:\"><d:lockscope><d:exclusive/></d:lockscope>"
           "<d:locktype><d:write/></d:locktype><d:owner>" +
           std::string(owner) + "</d:owner></d:lockinfo>";
}

// With the default lease the header reads "Second-15". That is a request the server may change, so
// callers read the time really granted from the answer with granted_lease().
Result<net::HttpResponse> send_lock(const WebdavConnection& connection, const std::string& url,
                                    seconds lease, std::string_view owner = kWriterOwner) {
    return webdav_send(connection, "LOCK", url,
                       {{"Timeout", "Second-" + std::to_string(lease.count())},
                        {"Depth", "0"},
                        {"Content-Type", "application/xml; charset=utf-8"}},
                       lock_info(owner));
}

// The text of the first element with local name `name` ("<d:name>text</d:name>").
std::optional<std::string_view> element_text(std::string_view xml, std::string_view name) {
    // Plain text search instead of an XML parser, so a hit may also lie inside other text or a
    // longer name. In "<d:timeout>Second-60</d:timeout>" the first hit follows ":" and ends at
    // ">", and "Second-60" is returned. A tag with attributes is passed over, because ">" must
    // follow the name directly.
    for (std::size_t at = xml.find(name); at != std::string_view::npos;
         at = xml.find(name, at + 1)) {
        const bool starts = at > 0 && (xml[at - 1] == '<' || xml[at - 1] == ':');
        const std::size_t end = at + name.size();
        if (!starts || end >= xml.size() || xml[end] != '>') continue;
        // A start tag: the text runs to the next "<".
        std::size_t lt = xml.rfind('<', at);
        // An end tag such as "</d:timeout>" passes the test above as well; the "/" after its "<"
        // tells it apart.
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
    // The header wins over the body. Angle brackets are added where the server left them out,
    // because the token is later sent as it stands in the Lock-Token and If headers.
    if (auto header = response.header("Lock-Token"); header && !header->empty()) {
        std::string token(*header);
        if (!token.starts_with('<')) token = "<" + token + ">";
        return token;
    }
    // The search for the href starts at "locktoken", so that an href earlier in the answer, for
    // example inside the owner element, is not taken for the token. An empty result means that no
    // token was found.
    const std::size_t at = response.body.find("locktoken");
    if (at == std::string::npos) return {};
    if (auto href = element_text(std::string_view(response.body).substr(at), "href");
        href && !href->empty())
        return "<" + std::string(*href) + ">";
    return {};
}

// The lease a LOCK answer grants ("Second-60"), when it says.
std::optional<seconds> granted_lease(const net::HttpResponse& response) {
    // "Second-60" loses its seven leading characters and yields 60 seconds. "Infinite", trailing
    // characters, zero, a negative number and one too large for long long all give nothing, and
    // the callers then go by the lease they asked for.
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
    // A third of the lease, but at most 10 seconds: 15 s keeps back 5 s and is relied on for 10 s,
    // while 60 s keeps back 10 s. The cap takes over from 30 s upwards.
    return std::min<Clock::duration>(seconds(10), Clock::duration(lease) / 3);
}

// Statuses that end a probe or a lock attempt with their error instead of an answer.
bool is_failure(std::uint16_t status) {
    return status == 401 || status == 429 || status == 507 || status == 503;
}

// Tries each feature on a throwaway file and folder and reads the answer from the status code. The
// order matters: the file has to exist before the conditional PUTs and the LOCKs mean anything,
// and the locks are released before the file is deleted.
Result<WebdavWriteGuard> probe(const WebdavConnection& connection, const std::string& root) {
    const std::string token = random_hex(8);
    const std::string file = root + "probe-" + token;
    const std::string folder = root + "probe-" + token + ".d/";
    WebdavWriteGuard guard;

    auto put = [&](std::vector<net::HttpHeader> headers,
                   std::string body) -> Result<net::HttpResponse> {
        net::HttpResponse answer =
            TRY(webdav_send(connection, "PUT", file, std::move(headers), std::move(body)));
        // Such a status says nothing about whether a condition is honoured, so it ends the probe
        // instead of being recorded as "ignored".
        if (is_failure(answer.status))
            return std::unexpected(
                webdav_status_error("PUT", file, answer.status, &answer.headers));
        return answer;
    };
    const net::HttpResponse made = TRY(put({}, "Korvane checks what this server honours."));
    if (!made.ok())
        return std::unexpected(webdav_status_error("PUT", file, made.status, &made.headers));
    // Deletes the probe file on every way out from here on, including the early returns of TRY. It
    // is declared after the first PUT has succeeded, and after `file`, which it refers to and
    // which therefore outlives it.
    struct Remove {
        const WebdavConnection& connection;
        const std::string& file;
        ~Remove() { webdav_send_quietly(connection, "DELETE", file); }
    } remove{connection, file};

    // The tag contains the random token, so it should match no tag the server gave the file. A
    // server that honours the condition must refuse with 412; one that stores the body ignores it.
    guard.if_match =
        TRY(put({{"If-Match", "\"korvane-probe-" + token + "\""}}, "changed")).status == 412;
    // The file exists since the first PUT, so "*" has to fail where the header is honoured.
    guard.if_none_match = TRY(put({{"If-None-Match", "*"}}, "changed again")).status == 412;

    // The second LOCK comes from another owner, as another device's would: a server that grants
    // it does not really lock.
    const seconds lease = webdav_lock_timing().lease;
    const net::HttpResponse first = TRY(send_lock(connection, file, lease));
    if (first.status == 401 || first.status == 507)
        return std::unexpected(webdav_status_error("LOCK", file, first.status, &first.headers));
    if (first.ok()) {
        const std::string held = lock_token(first);
        if (auto granted = granted_lease(first)) note_granted_lease(root, *granted);
        const net::HttpResponse second =
            TRY(send_lock(connection, file, lease, "Korvane lock check " + token));
        // A refusal alone is not enough: without a token the lock could be neither renewed nor
        // released, so such a server counts as having no usable LOCK.
        guard.dav_lock = !held.empty() && (second.status == 423 || second.status == 412);
        // The server granted both, so both locks are given back.
        if (second.ok()) {
            if (std::string other = lock_token(second); !other.empty())
                webdav_send_quietly(connection, "UNLOCK", file, {{"Lock-Token", other}});
        }
        // Must come before `remove` runs, since a DELETE that does not carry the token would be
        // refused on a file that is still locked.
        if (!held.empty()) webdav_send_quietly(connection, "UNLOCK", file, {{"Lock-Token", held}});
    }

    const net::HttpResponse mkcol = TRY(webdav_send(connection, "MKCOL", folder));
    if (is_failure(mkcol.status))
        return std::unexpected(webdav_status_error("MKCOL", folder, mkcol.status, &mkcol.headers));
    if (mkcol.ok()) {
        // Repeating the request shows whether creation is exclusive. Just 405 counts; a server
        // that accepts the second MKCOL would let two devices believe they hold the lock.
        const net::HttpResponse again = TRY(webdav_send(connection, "MKCOL", folder));
        guard.exclusive_mkcol = again.status == 405;
        webdav_send_quietly(connection, "DELETE", folder);
    }
    return guard;
}

// One per root, with its own mutex, so that a slow probe of one server does not hold up callers
// asking about another. `guard` stays empty until a probe has succeeded.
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
        // The map's mutex covers the lookup alone. The shared pointer keeps the entry alive even
        // if forget_webdav_write_guards() clears the map during a probe.
        std::lock_guard lock(guards_mutex());
        auto& slot = guards()[root];
        if (!slot) slot = std::make_shared<GuardEntry>();
        entry = slot;
    }
    // Held through the probe: a second caller for the same root waits here and then finds the
    // result instead of probing again.
    std::lock_guard lock(entry->mutex);
    if (entry->guard) return *entry->guard;
    // A failure returns before the entry is filled, so the next call probes afresh.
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
    {
        // A probe under way finishes on the entry it holds, but its result is no longer found
        // through the map.
        std::lock_guard lock(guards_mutex());
        guards().clear();
    }
    forget_seen_locks();
}

// Shared by the holder and the renewing thread. `stopping` is guarded by `mutex`, and `deadline`
// is atomic because remaining() reads it while a renewal may move it. `last_mark` belongs to the
// renewing thread, and the other data is set before that thread starts and not changed until it
// has been joined. `connection` is not owned and must outlive the lock.
struct WebdavManifestLock::Held {
    const WebdavConnection* connection = nullptr;
    WebdavLockKind kind = WebdavLockKind::None;
    std::string root;
    std::string url;
    std::string token;  // the Lock-Token of a WebDAV LOCK, with its angle brackets
    seconds lease{0};
    std::atomic<Clock::rep> deadline{0};  // steady-clock ticks
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread renewer;
    std::string last_mark;  // the folder of the last renewal of a lock collection

    void rely_until(Clock::time_point until) { deadline = until.time_since_epoch().count(); }
    Clock::time_point until() const { return Clock::time_point(Clock::duration(deadline.load())); }

    // One renewal; false when the lock is gone for good. A renewal sent after the lock lapsed
    // proves nothing (another device may have ended it and taken its own), and one that cannot
    // be answered before then is given up: only a renewal answered in time counts.
    bool renew() {
        // Taken before the request goes out. The server starts the new lease later than this, so a
        // deadline counted from here errs on the early side however slow the answer is.
        const Clock::time_point sent = Clock::now();
        const milliseconds left = lease_left(sent);
        if (left.count() <= 0) return false;
        const WebdavLimits limits{kWebdavAnswerLimit, left, {}};
        if (kind == WebdavLockKind::DavLock) {
            auto answer = webdav_send(
                *connection, "LOCK", url,
                {{"If", "(" + token + ")"}, {"Timeout", "Second-" + std::to_string(lease.count())}},
                std::nullopt, limits);
            if (!answer) return true;  // tried again while the lease lasts
            // A server error leaves the lock in doubt, so the deadline stays put and the next
            // round tries again. Other refusals mean that the token no longer holds a lock.
            if (!answer->ok()) return answer->status >= 500;
            // Other devices tell a writer that is alive by its mark: a renewal counts only once
            // the mark says so too.
            const milliseconds still = lease_left(Clock::now());
            // The deadline has not moved yet, so this is what remains of the previous lease after
            // the time the LOCK took.
            if (still.count() <= 0) return false;
            auto marked = write_mark(*connection, root, still);
            if (!marked) return true;
            if (!marked->ok()) return marked->status >= 500;
            // The server may have granted less this time. With a lease of 15 s and a grant of 60
            // s, 15 s counts and the new deadline is `sent` plus 10 s; a grant of 9 s gives `sent`
            // plus 6 s.
            const seconds granted = std::min(lease, granted_lease(*answer).value_or(lease));
            rely_until(sent + granted - margin(granted));
            return true;
        }
        // A new folder inside the lock collection makes the server note the collection as
        // changed now. MKCOL never makes a missing parent, so a collection that was removed
        // stays removed.
        const std::string mark = url + "renewed-" + random_hex(6) + "/";
        auto answer = webdav_send(*connection, "MKCOL", mark, {}, std::nullopt, limits);
        if (!answer) return true;
        if (answer->ok()) {
            rely_until(sent + lease - margin(lease));
            // The previous folder goes once the new one stands, so renewals do not pile up in the
            // collection.
            if (!last_mark.empty()) webdav_send_quietly(*connection, "DELETE", last_mark);
            last_mark = mark;
            return true;
        }
        return answer->status >= 500;
    }

    // Negative once the deadline has passed. The cast drops fractions, so less than a millisecond
    // left already counts as nothing.
    milliseconds lease_left(Clock::time_point now) const {
        return std::chrono::duration_cast<milliseconds>(until() - now);
    }

    void run() {
        // 5 s for a lease of 15 s. The floor of 100 ms keeps very short leases from flooding the
        // server with renewals.
        const auto period =
            std::max<Clock::duration>(milliseconds(100), Clock::duration(lease) / 3);
        std::unique_lock lock(mutex);
        for (;;) {
            // True as soon as release() sets `stopping`, even in the middle of a period; false
            // when the period has run out and a renewal is due.
            if (wake.wait_for(lock, period, [&] { return stopping; })) return;
            // The request runs without the mutex, so that release() can set `stopping` meanwhile.
            // It still has to wait in join() until the request ends.
            lock.unlock();
            const bool kept = renew();
            lock.lock();
            if (!kept) {
                spdlog::warn("sync: the WebDAV manifest lock {} was taken away while it was held",
                             redact_url_credentials(url));
                // Puts the deadline in the past, so that lapsed() turns true at once and not when
                // the old lease would have run out.
                rely_until(Clock::now() - milliseconds(1));
                return;
            }
        }
    }
};

// The thread gets a plain pointer to the state. That holds because release() joins it before
// dropping the state, and because moving the lock object leaves the state at its address.
WebdavManifestLock::WebdavManifestLock(std::shared_ptr<Held> held) : held_(std::move(held)) {
    Held* h = held_.get();
    h->renewer = std::thread([h] { h->run(); });
}

// The source is left without state, so its destructor releases nothing and the lock is given up
// once.
WebdavManifestLock::WebdavManifestLock(WebdavManifestLock&& other) noexcept
    : held_(std::move(other.held_)) {}

WebdavManifestLock::~WebdavManifestLock() {
    release();
}

// The order is what matters: the thread is joined first, so that no renewal can reach the server
// after the UNLOCK or DELETE. A second call, or one on a moved-from object, does nothing.
void WebdavManifestLock::release() {
    if (!held_) return;
    {
        // Set under the mutex, so the change cannot fall between the thread's check of `stopping`
        // and its going to sleep, which would delay the join by a whole period.
        std::lock_guard lock(held_->mutex);
        held_->stopping = true;
    }
    held_->wake.notify_all();
    if (held_->renewer.joinable()) held_->renewer.join();
    if (held_->kind == WebdavLockKind::DavLock)
        webdav_send_quietly(*held_->connection, "UNLOCK", held_->url,
                            {{"Lock-Token", held_->token}});
    else if (held_->kind == WebdavLockKind::Collection)
        webdav_send_quietly(*held_->connection, "DELETE", held_->url);
    held_.reset();
}

// Never negative, and zero for a moved-from object, which thus counts as lapsed.
milliseconds WebdavManifestLock::remaining() const {
    if (!held_) return milliseconds(0);
    return std::max(milliseconds(0), held_->lease_left(Clock::now()));
}

Result<std::optional<WebdavManifestLock>> WebdavManifestLock::acquire(
    const WebdavConnection& connection, const std::string& root, WebdavLockKind kind) {
    const WebdavLockTiming timing = webdav_lock_timing();
    const Clock::time_point give_up = Clock::now() + timing.wait;
    // Already due, so the first refusal leads straight to a check for a stale lock.
    Clock::time_point next_stale_check = Clock::now();
    milliseconds pause(20);
    thread_local std::minstd_rand jitter(std::random_device{}());
    HeldLock other;  // what was last seen of the lock in the way
    bool told = false;
    // Builds the state completely before the constructor starts the renewing thread. `from` is the
    // moment the request was sent: a lease of 15 s may be relied on until 10 s after it. The
    // address of `connection` is kept, so the caller's object must live as long as the lock.
    auto held = [&](std::string url, std::string token, seconds lease, Clock::time_point from) {
        auto h = std::make_shared<Held>();
        h->connection = &connection;
        h->kind = kind;
        h->root = root;
        h->url = std::move(url);
        h->token = std::move(token);
        h->lease = lease;
        h->rely_until(from + lease - margin(lease));
        return std::optional<WebdavManifestLock>(WebdavManifestLock(std::move(h)));
    };
    bool unending = false;  // the lock in the way is another account's: asked once per wait
    for (;;) {
        const Clock::time_point sent = Clock::now();
        if (kind == WebdavLockKind::DavLock) {
            const std::string url = lock_file(root);
            const net::HttpResponse answer = TRY(send_lock(connection, url, timing.lease));
            if (answer.ok()) {
                std::string token = lock_token(answer);
                // A lock without a token could be neither renewed nor released, so it is not used.
                if (token.empty())
                    return fail(ErrorKind::Sync, "LOCK " + redact_url_credentials(url) +
                                                     " was granted without a lock token");
                const std::optional<seconds> granted = granted_lease(answer);
                if (granted) note_granted_lease(root, *granted);
                // A server may grant less than was asked (nginx grants its own minute).
                const seconds lease = std::min(timing.lease, granted.value_or(timing.lease));
                note_lock_free(url);
                // The mark is written before the lock is relied on, so that no device takes a
                // writer of ours that has just begun for a lock left standing.
                const Clock::duration usable = Clock::duration(lease) - margin(lease);
                auto marked = write_mark(
                    connection, root,
                    std::chrono::duration_cast<milliseconds>(sent + usable - Clock::now()));
                // Without the mark the lock is given back at once, so that others need not wait
                // for it to run out.
                if (!marked || !marked->ok()) {
                    webdav_send_quietly(connection, "UNLOCK", url, {{"Lock-Token", token}});
                    if (!marked) return std::unexpected(marked.error());
                    return std::unexpected(webdav_status_error("PUT", renewal_mark(root),
                                                               marked->status, &marked->headers));
                }
                return held(url, std::move(token), lease, sent);
            }
            // 423 and 412 mean that somebody else holds the lock, which is worth waiting for; any
            // other refusal ends the attempt.
            if (answer.status != 423 && answer.status != 412)
                return std::unexpected(
                    webdav_status_error("LOCK", url, answer.status, &answer.headers));
            note_lock_held(url);
            // The loop polls more often than this, but looks for a stale lock at most about once a
            // second, as the check costs requests of its own.
            if (Clock::now() >= next_stale_check) {
                next_stale_check = Clock::now() + seconds(1);
                if (!unending) {
                    other = TRY(end_dav_lock_if_stale(connection, root, url, timing.lease));
                    // The way is free, so the LOCK is tried again without a pause.
                    if (other.ended) continue;
                    unending = other.unending;
                }
                if (TRY(lock_outlived_writers(connection, url, renewal_mark(root), timing.lease)))
                    return std::optional<WebdavManifestLock>();
            }
        } else {
            const std::string url = lock_collection(root);
            const net::HttpResponse answer = TRY(webdav_send(connection, "MKCOL", url));
            // This kind has no token; the existence of the collection is the lock.
            if (answer.ok()) return held(url, {}, timing.lease, sent);
            if (answer.status != 405)
                return std::unexpected(
                    webdav_status_error("MKCOL", url, answer.status, &answer.headers));
            if (Clock::now() >= next_stale_check) {
                next_stale_check = Clock::now() + seconds(2);
                other = TRY(end_lock_collection_if_stale(connection, url, breaker_collection(root),
                                                         timing.lease));
                if (other.ended) continue;
            }
        }
        // Renewed every third of a lease: one that went twice that long without is not.
        const bool stopped =
            other.seen &&
            other.unrenewed > std::chrono::duration_cast<milliseconds>(timing.lease) * 2 / 3;
        if (stopped && !told) {
            told = true;
            spdlog::info(
                "sync: waiting for the WebDAV manifest lock left by a device that stopped; it "
                "is ended once it has gone a whole lease without renewal");
        }
        // Gives up before sleeping if the pause would reach the end of the wait.
        if (Clock::now() + pause >= give_up)
            return stopped ? fail(ErrorKind::PreconditionFailed,
                                  "Waiting for the WebDAV manifest lock left by a device that "
                                  "stopped; sync goes on once it has run out")
                           : fail(ErrorKind::PreconditionFailed,
                                  "Another device is writing the WebDAV manifest at the moment");
        // Sleeps between one and two times `pause`, 20 to 40 ms at first. The random part keeps
        // devices that wait for the same lock from asking in step, and the doubling stops at 400
        // ms.
        std::this_thread::sleep_for(pause + milliseconds(jitter() % (pause.count() + 1)));
        pause = std::min(pause * 2, milliseconds(400));
    }
}

}  // namespace korvane::sync
