// When a lock on the manifest that this device does not hold may be ended: a WebDAV LOCK or a
// lock collection whose holder has stopped renewing it for longer than a lease, whoever that
// holder is (a device that crashed, one whose UNLOCK was lost, another program's lock that never
// times out). A device that writes renews its lock every third of a lease and stops relying on
// it before a lease has passed, so a lock left alone for a whole lease guards nothing. One that
// cannot be ended (rclone shows no locks; Apache keeps each account's to it) is written around
// once it has stood that long and no writer of ours has renewed its mark.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "sync/providers/webdav/requests.hpp"

namespace korvane::sync {

// One exclusive lock of a lockdiscovery answer.
struct DavActiveLock {
    std::string token;  // with its angle brackets
    // What is left of it by the server's count; none when it never times out or is not said.
    std::optional<std::chrono::seconds> remaining;
};

// The locks a PROPFIND of `lockdiscovery` lists (Apache and nginx list them; rclone does not).
std::vector<DavActiveLock> parse_lock_discovery(std::string_view xml);

// The lease the server granted this process for a LOCK at `root`, kept to tell how long ago
// another holder took or renewed its lock (a server that grants a fixed lease counts down from it).
void note_granted_lease(const std::string& root, std::chrono::seconds granted);

struct HeldLock {
    bool seen = false;  // the server showed the lock
    // How long it has gone without being renewed, as far as this process can tell.
    std::chrono::milliseconds unrenewed{0};
    bool ended = false;     // it was stale and has been ended now
    bool unending = false;  // it was stale, but the server refused to end it (another account's)
};

// Looks at the WebDAV LOCK on `lock_url` another holder has, and ends it when it has not been
// renewed for more than `lease`. A server that refuses to end it (Apache keeps each account's
// locks to that account) is no error: the lock is `unending`.
Result<HeldLock> end_dav_lock_if_stale(const WebdavConnection& connection, const std::string& root,
                                       const std::string& lock_url, std::chrono::seconds lease);

// The same for the lock collection: its age is the server's time since it was made or renewed.
// The removal is made by one device at a time (it holds the breaker collection and looks again),
// so a lock another device has just taken is never removed.
Result<HeldLock> end_lock_collection_if_stale(const WebdavConnection& connection,
                                              const std::string& lock, const std::string& breaker,
                                              std::chrono::seconds lease);

// Since when this process has found the WebDAV LOCK on `lock_url` held without ever finding it
// free, across passes (rclone lists no locks, so this is all a device can know of one there):
// `note_lock_held` for each refusal of this device's LOCK, `note_lock_free` when one is granted.
void note_lock_held(const std::string& lock_url);
void note_lock_free(const std::string& lock_url);

// Whether the lock in the way at `lock_url` has stood for longer than a writer of ours holds one
// unrenewed: this process has found it held for more than a lease, and `mark_url`, which every
// writer of ours rewrites with each renewal, has not been written for that long (or is not there).
// Such a lock is another program's, or was left by a device that stopped, and guards no write of
// ours. A server that does not date the mark never lets this be shown.
Result<bool> lock_outlived_writers(const WebdavConnection& connection, const std::string& lock_url,
                                   const std::string& mark_url, std::chrono::seconds lease);

// True the first time it is asked for a lock that has stood, and again only after the lock was
// found free since: the user is told once that sync goes on without it.
bool first_notice_of_standing_lock(const std::string& lock_url);

// Forgets what was seen of other holders' locks (tests).
void forget_seen_locks();

}  // namespace korvane::sync
