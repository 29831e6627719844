// The vault's file watcher: recursive inotify watches, a 300 ms per-path debounce, the table
// of paths the application wrote itself, and the `vault-fs-change` events built from them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/error.hpp"

namespace korvane::vault {

namespace fs = std::filesystem;

struct VaultHost;

inline constexpr std::chrono::milliseconds kWatchDebounce{300};
// More changed paths than this in one batch are sent as a full refresh.
inline constexpr std::size_t kMaxListedChanges = 50;
inline constexpr std::chrono::seconds kSelfWriteTtl{10};

struct SelfWrite {
    std::chrono::steady_clock::time_point recorded_at;
    // Last-write time in nanoseconds; none when the path did not exist at recording.
    std::optional<std::int64_t> mtime_ns;
};

// A hasher seeded at random per table, so outside file names cannot pick collisions.
struct SeededPathHash {
    SeededPathHash();
    std::size_t operator()(const std::string& key) const;
    unsigned char key[16];
};

struct SelfWriteTable {
    std::mutex mutex;
    std::unordered_map<std::string, SelfWrite, SeededPathHash> entries;
    // Every recording in the order made, so that old records expire from the front instead of
    // by a scan of the whole table on each insert (a sync pass records two per note). An item
    // whose path was recorded again, or taken, since then is dropped without touching `entries`.
    std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> order;
};

class RunningWatch;

struct WatchSlot {
    WatchSlot();
    ~WatchSlot();
    std::mutex mutex;
    std::unique_ptr<RunningWatch> running;
};

struct VaultWatcher {
    std::shared_ptr<WatchSlot> slot = std::make_shared<WatchSlot>();
    std::shared_ptr<SelfWriteTable> self_writes = std::make_shared<SelfWriteTable>();
};

// Starts watching `root`, replacing any running watch. Never fails its caller: a failure is
// logged and sent to the page as `vault-watch-error`.
void start_vault_watcher(const VaultHost& host, VaultWatcher& watcher, const fs::path& root);
// The set-up proper: `Io` "Failed to initialize debouncer: {}" or "Failed to watch vault {}: {}".
Status watch_vault(VaultWatcher& watcher, const VaultHost& host, const fs::path& root);
// Stops the running watch, if any; batches already settled are still sent.
void stop_vault_watcher(VaultWatcher& watcher);
bool vault_watcher_running(VaultWatcher& watcher);

void note_self_write(VaultWatcher& watcher, const fs::path& path);
// What the above does once the key and the file's time are known, at the time `now`; records
// older than kSelfWriteTtl are dropped first.
void record_self_write(SelfWriteTable& table, std::string key, std::optional<std::int64_t> mtime_ns,
                       std::chrono::steady_clock::time_point now);
// Whether a reported change of `path` is the application's own; the record goes either way.
bool take_self_write(VaultWatcher& watcher, const fs::path& path);

// The two inotify calls a watch makes, replaceable so that tests can provoke what the kernel does
// only under load (a queue overflow, the limit of watches). An empty member is the system call.
struct InotifyCalls {
    std::function<int(int fd, const fs::path& dir, std::uint32_t mask)> add_watch;
    std::function<ssize_t(int fd, void* buf, std::size_t size)> read;
};
// Applies to the watches started afterwards.
void set_inotify_calls_for_testing(InotifyCalls calls);

// The table key: the path as text, '\' read as '/', fully lower-cased.
std::string normalize_watch_path(const fs::path& path);

}  // namespace korvane::vault
