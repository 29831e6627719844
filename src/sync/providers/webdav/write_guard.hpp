// How the manifest on a WebDAV server is replaced so that two devices never both succeed: what
// the server was found to honour (probed once per location and process), and the lock under
// which the check of "still what this device last saw" and the write happen.
//
// Why a lock at all: of the servers people run, `rclone serve webdav` and nginx's WebDAV module
// ignore If-Match and If-None-Match on PUT, and Apache's mod_dav checks If-Match before it reads
// the body and does not hold the resource while it writes, so two conditional PUTs that start
// together both pass. Every one of them honours an exclusive WebDAV LOCK; nginx without its lock
// zone, and Apache, refuse MKCOL of an existing collection.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "sync/providers/webdav/requests.hpp"

namespace korvane::sync {

enum class WebdavLockKind {
    None,        // nothing exclusive works: the check and the write cannot be made one step
    DavLock,     // an exclusive WebDAV LOCK of "manifest.lock", released by UNLOCK or by time
    Collection,  // MKCOL of "manifest.lock.d/", removed by DELETE or found stale by its age
};

// What a probe of the location found.
struct WebdavWriteGuard {
    bool if_match = false;         // a PUT with If-Match naming a tag that cannot match: 412
    bool if_none_match = false;    // a PUT with If-None-Match "*" on an existing file: 412
    bool dav_lock = false;         // an exclusive LOCK of a locked file: 423
    bool exclusive_mkcol = false;  // MKCOL of an existing collection: 405
    friend bool operator==(const WebdavWriteGuard&, const WebdavWriteGuard&) = default;

    // The lock a writer takes: a WebDAV LOCK where it works (the server ends it when its holder
    // is gone), else an exclusive collection.
    WebdavLockKind lock() const {
        if (dav_lock) return WebdavLockKind::DavLock;
        if (exclusive_mkcol) return WebdavLockKind::Collection;
        return WebdavLockKind::None;
    }
};

// The sentence for a location where neither a condition nor a lock holds.
inline constexpr std::string_view kWebdavUnguardedNotice =
    "This WebDAV server honours neither conditional writes nor locks, so two devices that sync "
    "at the same moment cannot be kept apart; the sync pass keeps both versions of a note when "
    "that happens.";

// What the user is told, once, when the lock on the server has stood too long to be a sync's.
inline constexpr std::string_view kWebdavStandingLockNotice =
    "Something else on the WebDAV server (another program, or a device that stopped in the "
    "middle of a sync) has held Korvane's lock there for longer than any sync takes, so sync goes "
    "on without it. If two devices sync at the same moment, both versions of a note are kept.";

struct WebdavLockTiming {
    // How long a writer waits for another device's lock before it gives up with
    // PreconditionFailed (the pass then runs again). Longer than a lease, so that a lock whose
    // holder stopped is ended within one wait.
    std::chrono::milliseconds wait{20'000};
    // The time a lock is taken for. It is renewed every third of it while the write runs, so it
    // only has to cover one step of the write; a lock not renewed for longer is stale and is ended
    // by the next writer, whoever held it, or written around where it cannot be ended.
    std::chrono::seconds lease{15};
};
// For tests: shorter waits and leases. Applies to locks taken from now on.
void set_webdav_lock_timing_for_testing(WebdavLockTiming timing);
WebdavLockTiming webdav_lock_timing();

// The guard of the location whose "Korvane" collection is `root` (with its trailing "/"). The
// first call for a root probes it, with files and a collection of random names inside `root`
// that are removed again; later calls answer from memory. A probe that meets a failure (no
// connection, a refused password, a full server) is not remembered.
Result<WebdavWriteGuard> webdav_write_guard(const WebdavConnection& connection,
                                            const std::string& root);
// Forgets every probed location (tests).
void forget_webdav_write_guards();

// A lock on the manifest of one location, renewed while it is held and released when destroyed.
class WebdavManifestLock {
  public:
    // Takes the lock of `kind` (not None), waiting for another holder as long as the timing
    // allows. A lock whose holder stopped renewing it for a lease is ended first. Nothing when
    // the WebDAV LOCK in the way has stood for longer than a writer of ours holds one without
    // renewal and cannot be ended (another program's lock that never times out, which rclone
    // neither lists nor lets anyone else end): it guards no write of ours, and the write goes on
    // as where no lock works.
    static Result<std::optional<WebdavManifestLock>> acquire(const WebdavConnection& connection,
                                                             const std::string& root,
                                                             WebdavLockKind kind);

    WebdavManifestLock(WebdavManifestLock&& other) noexcept;
    WebdavManifestLock& operator=(WebdavManifestLock&&) = delete;
    WebdavManifestLock(const WebdavManifestLock&) = delete;
    ~WebdavManifestLock();

    // How long the lock may still be relied on without a further renewal.
    std::chrono::milliseconds remaining() const;
    // True once it may no longer be relied on (not renewed in time, or taken away); a request
    // under it must stop then.
    bool lapsed() const { return remaining().count() <= 0; }

    // The address of the lock resource of each kind below `root`.
    static std::string lock_file(const std::string& root) { return root + "manifest.lock"; }
    static std::string lock_collection(const std::string& root) {
        return root + "manifest.lock.d/";
    }
    static std::string breaker_collection(const std::string& root) {
        return root + "manifest.lock.break.d/";
    }
    // The file the holder of a WebDAV LOCK writes when it takes the lock and with every renewal,
    // so that other devices can tell a writer of ours that is alive from a lock left standing
    // where the server does not show its locks.
    static std::string renewal_mark(const std::string& root) {
        return root + "manifest.lock.renewed";
    }

    struct Held;

  private:
    explicit WebdavManifestLock(std::shared_ptr<Held> held);
    void release();

    std::shared_ptr<Held> held_;
};

}  // namespace korvane::sync
