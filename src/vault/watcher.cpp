/*
 * Turns inotify events under a vault root into change events for the page, using two threads per
 * watch. The debouncer thread reads the kernel's events, keeps the folder watches up to date and
 * holds each path until it has been quiet for the debounce time. Settled batches pass through a
 * channel to the loop thread, which drops hidden paths and the application's own writes and emits
 * the rest. Own writes are recognised through a table shared with the writers, keyed by normalized
 * path and holding the modification time. The folder tree is watched before the threads start,
 * because the watch map has no lock and belongs to the debouncer from then on.
 */
#include "vault/watcher.hpp"

#include <poll.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/fs/fsutil.hpp"
#include "base/fs/path_filter.hpp"
#include "base/text/unicode.hpp"
#include "commands/events.hpp"
#include "vault/dir_list.hpp"
#include "vault/host.hpp"
#include "vault/info.hpp"

namespace korvane::vault {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A quarter of 300 ms is 75 ms, so the debouncer wakes about 375 ms after the oldest pending
// change. Paths last changed at 0 and 50 ms then leave in one batch, while one changed at 100 ms
// waits for the next.
constexpr auto kBatchSlack = kWatchDebounce / 4;

// The last two flags make adding a watch fail on a link or a plain file, so a folder swapped for a
// link after it was listed is not followed out of the vault.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Follows links, so the time is that of the target. Any failure of stat, not just a missing file,
// gives none.
std::optional<std::int64_t> mtime_following(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Kept apart from WatchFailure because the loop answers it with an error event as well as a full
// refresh; a failure gets the refresh alone.
struct WatchLimit {
    std::string reason;
};
struct WatchFailure {
    std::string description;
};
using Delivery = std::variant<std::vector<fs::path>, WatchFailure, WatchLimit>;

// The debouncer hands settled batches to the loop through this; closing it ends the loop.
struct Channel {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Delivery> items;
    bool closed = false;

    void send(Delivery d) {
        {
            std::lock_guard lock(mutex);
            items.push_back(std::move(d));
        }
        cv.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        cv.notify_all();
    }
    std::optional<Delivery> receive() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return closed || !items.empty(); });
        // Reached with an empty queue only after closing, so items queued before the close are
        // still handed out first.
        if (items.empty()) return std::nullopt;
        Delivery d = std::move(items.front());
        items.pop_front();
        return d;
    }
};

struct Pending {
    fs::path path;
    SteadyClock::time_point last;
};

std::mutex inotify_calls_mutex;
InotifyCalls inotify_calls;

// Fills the empty members in a copy, so the shared setting stays as it was given and a running
// watch keeps the calls it began with.
InotifyCalls current_inotify_calls() {
    std::lock_guard lock(inotify_calls_mutex);
    InotifyCalls calls = inotify_calls;
    if (!calls.add_watch)
        calls.add_watch = [](int fd, const fs::path& dir, std::uint32_t mask) {
            return ::inotify_add_watch(fd, dir.c_str(), mask);
        };
    if (!calls.read)
        calls.read = [](int fd, void* buf, std::size_t size) { return ::read(fd, buf, size); };
    return calls;
}

}  // namespace

void set_inotify_calls_for_testing(InotifyCalls calls) {
    std::lock_guard lock(inotify_calls_mutex);
    inotify_calls = std::move(calls);
}

class RunningWatch {
  public:
    // Takes ownership of both descriptors; the destructor closes them even if start was never
    // called.
    RunningWatch(fs::path root, int inotify_fd, int stop_fd)
        : root_(std::move(root)),
          fd_(inotify_fd),
          stop_fd_(stop_fd),
          calls_(current_inotify_calls()) {}

    // The order matters: the eventfd write wakes the debouncer from poll, its exit closes the
    // channel, and the closed channel lets the loop finish. The descriptors are closed last, when
    // no thread polls them any more.
    ~RunningWatch() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
        if (debouncer_.joinable()) debouncer_.join();
        if (loop_.joinable()) {
            // The watch may be dropped from within an emit call, on the loop thread itself, which
            // cannot join itself. Detaching works because that thread holds its own copies of the
            // root, channel, callback and table and never touches this object.
            if (loop_.get_id() == std::this_thread::get_id())
                loop_.detach();
            else
                loop_.join();
        }
        ::close(fd_);
        ::close(stop_fd_);
    }

    // Watches `dir` and every visible folder below it. Fails only for the limit of watches
    // (ENOSPC) or when `dir` itself is the root and cannot be watched.
    Status add_tree(const fs::path& dir, bool is_root) {
        const int wd = calls_.add_watch(fd_, dir, kWatchMask);
        if (wd < 0) {
            const int err = errno;
            if (is_root || err == ENOSPC) return fail(io_error(err));
            // A subfolder that vanished or may not be read is skipped, and the rest of the tree is
            // still watched.
            return {};
        }
        // The kernel returns the same descriptor for a folder it already watches, so adding a
        // folder again replaces its stored path instead of making a second entry. The watch
        // precedes the listing so that a subfolder created in between is either listed or
        // reported.
        wds_[wd] = dir;
        auto entries = list_dir_kinds(dir);
        if (!entries) return {};
        for (const DirEntry& e : *entries) {
            if (e.kind != EntryKind::Dir) continue;
            const fs::path sub = dir / e.name;
            if (is_hidden_vault_path(root_, sub)) continue;
            TRY(add_tree(sub, false));
        }
        return {};
    }

    // Call once, after add_tree has succeeded. The channel must exist before either thread, since
    // both use it at once.
    void start(std::function<Status(std::string_view, std::string_view)> emit,
               std::shared_ptr<SelfWriteTable> table) {
        channel_ = std::make_shared<Channel>();
        debouncer_ = std::thread([this] { debounce(); });
        loop_ =
            std::thread([root = root_, channel = channel_, emit = std::move(emit),
                         table = std::move(table)] { watch_loop(root, *channel, emit, *table); });
    }

  private:
    // The paths waiting for quiet, in the order they first changed, and where each one is, so
    // that a burst of changes (a sync, a checkout) costs one lookup per change.
    struct PendingPaths {
        std::vector<Pending> items;
        std::unordered_map<std::string, std::size_t> at;

        // A repeated change renews the time but keeps the place: changes to a, b and a again leave
        // a before b, with a waiting from its second change.
        void touch(const fs::path& path, SteadyClock::time_point now) {
            const auto [slot, added] = at.try_emplace(path.native(), items.size());
            if (added)
                items.push_back({path, now});
            else
                items[slot->second].last = now;
        }
        // The paths quiet since `now` - the debounce time, taken out in order.
        std::vector<fs::path> take_settled(SteadyClock::time_point now) {
            std::vector<fs::path> batch;
            std::erase_if(items, [&](Pending& item) {
                if (item.last + kWatchDebounce > now) return false;
                batch.push_back(std::move(item.path));
                return true;
            });
            // Taking paths out shifts the positions of those that stay, so the index is rebuilt;
            // when nothing settled it is still right and is left alone.
            if (!batch.empty()) {
                at.clear();
                for (std::size_t i = 0; i < items.size(); ++i)
                    at.emplace(items[i].path.native(), i);
            }
            return batch;
        }
    };

    void debounce() {
        PendingPaths pending;
        bool limit_reported = false;
        // Aligned because the events are read in place as structs rather than copied out.
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            // With nothing pending, poll waits without limit for an event or a stop.
            int timeout = -1;
            if (!pending.items.empty()) {
                auto earliest = std::ranges::min_element(pending.items, {}, &Pending::last)->last;
                // A little past the first deadline, so that a burst settles into one batch.
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    earliest + kWatchDebounce + kBatchSlack - SteadyClock::now());
                // A deadline already past must become 0, since a negative timeout would make poll
                // wait for ever. Rounding up above keeps it from waking just short of the
                // deadline.
                timeout = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
            }
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            // An interrupted poll leaves both revents at zero, so the pass goes on to the settled
            // paths and then polls again.
            if (ready < 0 && errno != EINTR) {
                channel_->send(WatchFailure{"poll: " + os_error_text(errno)});
                break;
            }
            // Checked before reading, so a stop wins over waiting events; paths not yet settled
            // are dropped with it.
            if (fds[1].revents != 0) break;
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                // One read per pass is enough: events left in the queue make the next poll return
                // at once.
                const ssize_t len = calls_.read(fd_, buf, sizeof buf);
                if (len > 0) {
                    for (char* p = buf; p < buf + len;) {
                        const auto* ev = reinterpret_cast<const inotify_event*>(p);
                        handle(*ev, pending, limit_reported);
                        // Records vary in length, as the padded name follows the header. For
                        // "a.md" the name field takes 16 bytes after a 16-byte header, so the step
                        // is 32.
                        p += sizeof(inotify_event) + ev->len;
                    }
                }
            }
            std::vector<fs::path> batch = pending.take_settled(SteadyClock::now());
            if (!batch.empty()) channel_->send(std::move(batch));
        }
        channel_->close();
    }

    void handle(const inotify_event& ev, PendingPaths& pending, bool& limit_reported) {
        // Must come before the lookup, because an overflow event carries the descriptor -1 and
        // matches no watch.
        if (ev.mask & IN_Q_OVERFLOW) {
            channel_->send(WatchFailure{"Overflow: the kernel's event queue overflowed"});
            return;
        }
        // What happens in a vault folder moved elsewhere is no longer the vault's.
        if (root_gone_) return;
        const auto it = wds_.find(ev.wd);
        // Events queued before forget_tree removed a watch can still arrive afterwards and are
        // ignored here.
        if (it == wds_.end()) return;
        // The kernel has ended this watch, for instance because the folder was deleted, and may
        // not be asked to remove it again.
        if (ev.mask & IN_IGNORED) {
            wds_.erase(it);
            return;
        }
        // The parent folder reports these too, under the entry's name; but nothing watches the
        // root's parent, so the vault folder itself moved or deleted is told here, once.
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (it->second == root_ && !root_gone_) {
                root_gone_ = true;
                channel_->send(WatchFailure{"The vault folder was moved or deleted"});
            }
            return;
        }
        // An event without a name concerns the watched folder itself.
        const fs::path path = ev.len > 0 && ev.name[0] != '\0' ? it->second / ev.name : it->second;
        if (ev.mask & IN_ISDIR) {
            // A rename inside the vault arrives as a move from the old path, then a move to the
            // new one. The old watches are dropped first, and add_tree then registers the folder
            // under its new path.
            if (ev.mask & IN_MOVED_FROM) forget_tree(path);
            if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && !is_hidden_vault_path(root_, path)) {
                // Reported once per watch, so that a vault far over the limit does not send an
                // error for each new folder.
                if (auto added = add_tree(path, false); !added && !limit_reported) {
                    limit_reported = true;
                    channel_->send(WatchLimit{added.error().detail});
                }
            }
        }
        pending.touch(path, SteadyClock::now());
    }

    // A folder moved away keeps its watches under its old path; drop them.
    void forget_tree(const fs::path& dir) {
        for (auto it = wds_.begin(); it != wds_.end();) {
            auto rel = it->second.lexically_relative(dir);
            // For the folder /v/a, the watch /v/a gives "." and /v/a/b gives "b", so both go;
            // /v/ab gives "../ab" and stays.
            if (!rel.empty() && *rel.begin() != "..") {
                ::inotify_rm_watch(fd_, it->first);
                it = wds_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void watch_loop(const fs::path& root, Channel& channel,
                           const std::function<Status(std::string_view, std::string_view)>& emit,
                           SelfWriteTable& table);

    fs::path root_;
    int fd_;
    int stop_fd_;
    InotifyCalls calls_;
    std::unordered_map<int, fs::path> wds_;  // the debouncer thread's alone once started
    bool root_gone_ = false;                 // likewise
    std::shared_ptr<Channel> channel_;
    std::thread debouncer_;
    std::thread loop_;
};

namespace {

// The record is erased on a match of the path, whatever the times say, so one recording can hide
// at most one reported change.
bool take_from(SelfWriteTable& table, const fs::path& path) {
    const std::string key = normalize_watch_path(path);
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(key);
    if (it == table.entries.end()) return false;
    const std::optional<std::int64_t> recorded = it->second.mtime_ns;
    table.entries.erase(it);
    // Our own deletion or move leaves an event behind; it is ours, so it is dropped once.
    if (!recorded) return true;
    // If another program wrote the file after us, its time differs from the recorded one and the
    // change is reported as foreign. A file that has since vanished is reported too.
    const auto now = mtime_following(path);
    return now && *now == *recorded;
}

// Uses lstat, so a link to a folder does not count as one.
bool is_real_directory(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void RunningWatch::watch_loop(const fs::path& root, Channel& channel,
                              const std::function<Status(std::string_view, std::string_view)>& emit,
                              SelfWriteTable& table) {
    const EventHook to = emit;  // its failures are ignored
    while (auto delivery = channel.receive()) {
        if (auto* failure = std::get_if<WatchFailure>(&*delivery)) {
            std::fprintf(stderr, "Watch error: %s\n", failure->description.c_str());
            emit_vault_fs_change(to, {}, true);
            continue;
        }
        if (auto* limit = std::get_if<WatchLimit>(&*delivery)) {
            const std::string text = describe_error(
                CoreError{ErrorKind::Io,
                          "Failed to watch vault " + path_display(root) + ": " + limit->reason, 0});
            std::fprintf(stderr, "Watch error: %s\n", text.c_str());
            emit_vault_watch_error(to, text);
            emit_vault_fs_change(to, {}, true);
            continue;
        }
        std::vector<std::string> rels;
        bool folder_changed = false;
        for (const fs::path& path : std::get<std::vector<fs::path>>(*delivery)) {
            // Tested before the table, so a hidden path does not use up a record.
            if (is_hidden_vault_path(root, path)) continue;
            if (take_from(table, path)) continue;
            // A foreign change to a folder forces a full refresh, since files may have been put in
            // it before its watch was in place.
            if (is_real_directory(path)) folder_changed = true;
            fs::path rel = path.lexically_relative(root);
            // The root itself is sent as empty text; with root /v, the path /v/notes/a.md becomes
            // "notes/a.md".
            std::string text = rel == "." ? std::string() : path_display(rel);
            if (std::ranges::find(rels, text) == rels.end()) rels.push_back(std::move(text));
        }
        // A batch made up of own or hidden changes sends nothing.
        if (rels.empty()) continue;
        if (folder_changed || rels.size() > kMaxListedChanges)
            emit_vault_fs_change(to, {}, true);
        else
            emit_vault_fs_change(to, rels, false);
    }
}

// Defined here, where RunningWatch is complete, because the owning pointer must be able to delete
// it.
WatchSlot::WatchSlot() = default;
WatchSlot::~WatchSlot() = default;

SeededPathHash::SeededPathHash() {
    // The library must be ready before random bytes are drawn. A positive result means it was
    // already initialised, so only a negative one aborts.
    if (sodium_init() < 0) std::abort();
    randombytes_buf(key, sizeof key);
}

std::size_t SeededPathHash::operator()(const std::string& k) const {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(k.data()), k.size(), key);
    std::size_t h = 0;
    // The digest is 8 bytes, which fills a 64-bit size_t exactly.
    std::memcpy(&h, out, sizeof h);
    return h;
}

// Recording and lookup must both go through here, or their keys would not meet. "/V/Notes\A.md"
// and "/v/notes/a.md" give the same key.
std::string normalize_watch_path(const fs::path& path) {
    std::string text = path_display(path);
    std::ranges::replace(text, '\\', '/');
    return unicode::lower_full(text);
}

// Call after the change is done: the time read here is what the later event is compared with, and
// a path already removed is recorded without one.
void note_self_write(VaultWatcher& watcher, const fs::path& path) {
    std::string key = normalize_watch_path(path);
    const std::optional<std::int64_t> mtime = mtime_following(path);
    record_self_write(*watcher.self_writes, std::move(key), mtime, SteadyClock::now());
}

void record_self_write(SelfWriteTable& table, std::string key, std::optional<std::int64_t> mtime_ns,
                       SteadyClock::time_point now) {
    std::lock_guard lock(table.mutex);
    while (!table.order.empty() && now - table.order.front().second >= kSelfWriteTtl) {
        const auto& [old_key, recorded_at] = table.order.front();
        const auto it = table.entries.find(old_key);
        // The times are compared so that an old item cannot remove a newer record. For a path
        // recorded at 0 s and 5 s, the item from 0 s expires at 10 s, but the entry stays because
        // it now says 5 s.
        if (it != table.entries.end() && it->second.recorded_at == recorded_at)
            table.entries.erase(it);
        table.order.pop_front();
    }
    // The queue gets a copy of the key first, since the next statement moves it away.
    table.order.emplace_back(key, now);
    table.entries.insert_or_assign(std::move(key), SelfWrite{now, mtime_ns});
}

bool take_self_write(VaultWatcher& watcher, const fs::path& path) {
    return take_from(*watcher.self_writes, path);
}

// The old watch is stopped before the new one is set up, so after a failure no watch is running.
Status watch_vault(VaultWatcher& watcher, const VaultHost& host, const fs::path& root) {
    stop_vault_watcher(watcher);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return fail(ErrorKind::Io, "Failed to initialize debouncer: " + os_error_text(errno));
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) {
        // Saved because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(ErrorKind::Io, "Failed to initialize debouncer: " + os_error_text(err));
    }
    auto running = std::make_unique<RunningWatch>(root, fd, stop_fd);
    // Runs on the calling thread, before the debouncer exists. On failure the destructor of the
    // unstarted watch closes both descriptors.
    if (auto added = running->add_tree(root, true); !added)
        return fail(ErrorKind::Io,
                    "Failed to watch vault " + path_display(root) + ": " + added.error().detail);
    running->start(host.emit, watcher.self_writes);
    // Normally empty after the stop above, but an overlapping call may have installed a watch
    // meanwhile. Declared outside the block so that its threads are joined after the lock is
    // released.
    std::unique_ptr<RunningWatch> previous;
    {
        std::lock_guard lock(watcher.slot->mutex);
        previous = std::exchange(watcher.slot->running, std::move(running));
    }
    return {};
}

void start_vault_watcher(const VaultHost& host, VaultWatcher& watcher, const fs::path& root) {
    if (auto started = watch_vault(watcher, host, root); !started) {
        const std::string text = describe_error(started.error());
        spdlog::warn("file watcher failed to start: {}", text);
        emit_vault_watch_error(host.emit, text);
    }
}

void stop_vault_watcher(VaultWatcher& watcher) {
    std::unique_ptr<RunningWatch> running;
    {
        std::lock_guard lock(watcher.slot->mutex);
        // Leaves the slot empty at once, so the vault counts as unwatched while the threads are
        // still finishing.
        running = std::move(watcher.slot->running);
    }
    // Dropped outside the lock: stopping joins the watch threads.
}

bool vault_watcher_running(VaultWatcher& watcher) {
    std::lock_guard lock(watcher.slot->mutex);
    return watcher.slot->running != nullptr;
}

}  // namespace korvane::vault
