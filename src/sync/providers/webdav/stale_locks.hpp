// When a lock on the manifest that this device does not hold may be ended: a WebDAV LOCK or a
// lock collection whose holder has stopped renewing it for longer than a lease, whoever that
// holder is (a device that crashed, one whose UNLOCK was lost, another program's lock that never
// times out). A device that writes renews its lock every third of a lease and stops relying on
// it before a lease has passed, so a lock left alone for a whole lease guards nothing.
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
    bool ended = false;  // it was stale and has been ended now
};

// Looks at the WebDAV LOCK on `lock_url` another holder has, and ends it when it has not been
// renewed for more than `lease`.
Result<HeldLock> end_dav_lock_if_stale(const WebdavConnection& connection, const std::string& root,
                                       const std::string& lock_url, std::chrono::seconds lease);

// The same for the lock collection: its age is the server's time since it was made or renewed.
// The removal is made by one device at a time (it holds the breaker collection and looks again),
// so a lock another device has just taken is never removed.
Result<HeldLock> end_lock_collection_if_stale(const WebdavConnection& connection,
                                              const std::string& lock, const std::string& breaker,
                                              std::chrono::seconds lease);

// Forgets what was seen of other holders' locks (tests).
void forget_seen_locks();

}  // namespace korvane::sync
