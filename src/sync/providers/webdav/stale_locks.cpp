#include "sync/providers/webdav/stale_locks.hpp"

#include <spdlog/spdlog.h>

#include <charconv>
#include <map>
#include <mutex>

#include "base/timefmt.hpp"
#include "net/xml.hpp"
#include "sync/providers/webdav/address.hpp"

namespace korvane::sync {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kLockDiscoveryBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:lockdiscovery/></d:prop></d:propfind>";

// The server counts a lease in whole seconds, so a count read back may be up to a second short.
constexpr milliseconds kCountSlack{1'000};

std::optional<seconds> parse_timeout(std::string_view text) {
    if (!text.starts_with("Second-")) return std::nullopt;
    text.remove_prefix(7);
    long long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // rclone writes an infinite lock as "Second-0".
    if (ec != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
    return seconds(n);
}

// What this process saw of another holder's lock at one address.
struct Watch {
    std::string token;
    Clock::time_point renewed;  // when it was taken or last renewed, as well as can be told
    // The count read when it was first seen or last found renewed, and when. Later counts are
    // held against this one rather than the last: a lock renewed more often than it is looked
    // at shows the same whole second each time.
    std::optional<seconds> remaining;
    Clock::time_point seen;
    bool unending = false;  // the server refused to end it: not asked again
};

// A lock this process has found held, and never free since.
struct Standing {
    Clock::time_point since;
    bool logged = false;  // that writes go around it
    bool told = false;    // the user
};

struct Seen {
    std::mutex mutex;
    std::map<std::string, seconds> granted;    // by root
    std::map<std::string, Watch> watches;      // by lock address
    std::map<std::string, Standing> standing;  // by lock address
};
Seen& seen() {
    static Seen s;
    return s;
}

// When the lock was taken or renewed, from what is left of it: a server that gave this process
// `granted` for its own LOCK counts every renewal down from the same figure.
Clock::time_point renewed_at(Clock::time_point now, const std::optional<seconds>& remaining,
                             const std::optional<seconds>& granted) {
    if (remaining && granted && *remaining <= *granted) return now - (*granted - *remaining);
    return now;
}

struct Age {
    bool gone = false;
    std::optional<seconds> age;  // none when the server does not say
};

// How long ago the resource was made or last written, by the server's own clock where it sends
// one.
Result<Age> resource_age(const WebdavConnection& connection, const std::string& url) {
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

// Both times come from the server in whole seconds, so an age may read up to two seconds long.
bool stale(const Age& age, seconds lease) {
    return age.age && *age.age > lease + seconds(2);
}

}  // namespace

std::vector<DavActiveLock> parse_lock_discovery(std::string_view xml) {
    std::vector<DavActiveLock> out;
    net::XmlReader reader(xml);
    std::vector<std::string> path;  // local names of the open elements
    std::optional<DavActiveLock> current;
    for (;;) {
        auto event = reader.next();
        if (!event || event->type == net::XmlEvent::Type::Eof) break;
        const std::string_view local = net::xml_local_name(event->name);
        switch (event->type) {
            case net::XmlEvent::Type::Start:
                path.emplace_back(local);
                if (local == "activelock") current = DavActiveLock{};
                break;
            case net::XmlEvent::Type::End:
                if (local == "activelock" && current) {
                    if (!current->token.empty()) out.push_back(std::move(*current));
                    current.reset();
                }
                if (!path.empty()) path.pop_back();
                break;
            case net::XmlEvent::Type::Text:
                if (!current || path.empty()) break;
                if (path.back() == "timeout") current->remaining = parse_timeout(event->text);
                if (path.back() == "href" && path.size() >= 2 &&
                    path[path.size() - 2] == "locktoken")
                    current->token = "<" + event->text + ">";
                break;
            default:
                break;
        }
    }
    return out;
}

void note_granted_lease(const std::string& root, seconds granted) {
    std::lock_guard lock(seen().mutex);
    seen().granted[root] = granted;
}

Result<HeldLock> end_dav_lock_if_stale(const WebdavConnection& connection, const std::string& root,
                                       const std::string& lock_url, seconds lease) {
    const net::HttpResponse answer =
        TRY(webdav_send(connection, "PROPFIND", lock_url,
                        {{"depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}},
                        std::string(kLockDiscoveryBody)));
    if (!answer.ok()) return HeldLock{};
    const std::vector<DavActiveLock> locks = parse_lock_discovery(answer.body);
    if (locks.empty()) return HeldLock{};
    const DavActiveLock& held = locks.front();

    const Clock::time_point now = Clock::now();
    Watch watch;
    {
        std::lock_guard lock(seen().mutex);
        std::optional<seconds> granted;
        if (auto g = seen().granted.find(root); g != seen().granted.end()) granted = g->second;
        auto [it, fresh] = seen().watches.try_emplace(lock_url);
        Watch& w = it->second;
        if (fresh || w.token != held.token) {
            w = Watch{held.token, renewed_at(now, held.remaining, granted), held.remaining, now,
                      false};
        } else {
            // A count that went up since the reference look (beyond the server's rounding) was
            // renewed.
            if (held.remaining && w.remaining &&
                *held.remaining + (now - w.seen) > *w.remaining + kCountSlack) {
                w.renewed = std::max(w.renewed, renewed_at(now, held.remaining, granted));
                w.remaining = held.remaining;
                w.seen = now;
            }
        }
        watch = w;
    }
    HeldLock out{true, std::chrono::duration_cast<milliseconds>(now - watch.renewed), false,
                 watch.unending};
    if (now - watch.renewed <= lease + kCountSlack || watch.unending) return out;

    const auto unrenewed = std::chrono::duration_cast<seconds>(now - watch.renewed).count();
    const net::HttpResponse unlocked =
        TRY(webdav_send(connection, "UNLOCK", lock_url, {{"Lock-Token", held.token}}));
    if (unlocked.status == 403 || unlocked.status == 423) {
        spdlog::warn(
            "sync: the WebDAV manifest lock {} was not renewed for {}s, and the server does not "
            "let this account end it ({})",
            redact_url_credentials(lock_url), unrenewed, unlocked.status);
        std::lock_guard lock(seen().mutex);
        if (auto it = seen().watches.find(lock_url);
            it != seen().watches.end() && it->second.token == held.token)
            it->second.unending = true;
        out.unending = true;
        return out;
    }
    // 409 or 412: that lock was gone already, which is what was wanted.
    if (!unlocked.ok() && unlocked.status != 409 && unlocked.status != 412 &&
        unlocked.status != 400)
        return std::unexpected(
            webdav_status_error("UNLOCK", lock_url, unlocked.status, &unlocked.headers));
    spdlog::warn(
        "sync: ended the WebDAV manifest lock {} that was not renewed for {}s: its holder "
        "stopped",
        redact_url_credentials(lock_url), unrenewed);
    {
        std::lock_guard lock(seen().mutex);
        seen().watches.erase(lock_url);
    }
    out.ended = true;
    return out;
}

Result<HeldLock> end_lock_collection_if_stale(const WebdavConnection& connection,
                                              const std::string& lock, const std::string& breaker,
                                              seconds lease) {
    const Age age = TRY(resource_age(connection, lock));
    if (age.gone) return HeldLock{false, milliseconds(0), true};
    HeldLock out{true, age.age.value_or(seconds(0)), false};
    if (!stale(age, lease)) return out;
    const net::HttpResponse made = TRY(webdav_send(connection, "MKCOL", breaker));
    if (made.ok()) {
        // Looked at again while this device alone may remove it: the first look may be older
        // than a lock another device took since.
        const Age again = TRY(resource_age(connection, lock));
        if (stale(again, lease)) {
            spdlog::warn(
                "sync: removing the WebDAV manifest lock {} left {}s ago by a device that "
                "did not finish",
                redact_url_credentials(lock), again.age->count());
            webdav_send_quietly(connection, "DELETE", lock);
        }
        webdav_send_quietly(connection, "DELETE", breaker);
        out.ended = true;
        return out;
    }
    if (made.status != 405)
        return std::unexpected(webdav_status_error("MKCOL", breaker, made.status, &made.headers));
    // Another device is breaking it, or crashed while it did.
    if (stale(TRY(resource_age(connection, breaker)), lease))
        webdav_send_quietly(connection, "DELETE", breaker);
    return out;
}

void note_lock_held(const std::string& lock_url) {
    std::lock_guard lock(seen().mutex);
    seen().standing.try_emplace(lock_url, Standing{Clock::now()});
}

void note_lock_free(const std::string& lock_url) {
    std::lock_guard lock(seen().mutex);
    seen().standing.erase(lock_url);
}

Result<bool> lock_outlived_writers(const WebdavConnection& connection, const std::string& lock_url,
                                   const std::string& mark_url, seconds lease) {
    Clock::time_point since;
    {
        std::lock_guard lock(seen().mutex);
        auto it = seen().standing.find(lock_url);
        if (it == seen().standing.end() ||
            Clock::now() - it->second.since <= Clock::duration(lease + seconds(2)))
            return false;
        since = it->second.since;
    }
    const Age mark = TRY(resource_age(connection, mark_url));
    if (!mark.gone && !stale(mark, lease)) return false;
    std::lock_guard lock(seen().mutex);
    if (auto it = seen().standing.find(lock_url);
        it != seen().standing.end() && !it->second.logged) {
        it->second.logged = true;
        spdlog::warn(
            "sync: the WebDAV manifest lock {} has been held for {}s by something that is no "
            "writing device of ours; the manifest is written without it until it is found free",
            redact_url_credentials(lock_url),
            std::chrono::duration_cast<seconds>(Clock::now() - since).count());
    }
    return true;
}

bool first_notice_of_standing_lock(const std::string& lock_url) {
    std::lock_guard lock(seen().mutex);
    auto it = seen().standing.find(lock_url);
    if (it == seen().standing.end() || it->second.told) return false;
    it->second.told = true;
    return true;
}

void forget_seen_locks() {
    std::lock_guard lock(seen().mutex);
    seen().watches.clear();
    seen().granted.clear();
    seen().standing.clear();
}

}  // namespace korvane::sync
