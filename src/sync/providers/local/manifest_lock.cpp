#include "sync/providers/local/manifest_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "base/fs/fsutil.hpp"
#include "base/uuid.hpp"
#include "sync/providers/local/regular_file.hpp"

namespace korvane::sync {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kMagic = "korvane-manifest-lock";
constexpr std::uint64_t kLockFileLimit = 4096;
// A lock whose recorded time (and file time) lies this far back is taken over at once. It is far
// longer than any hold, so clocks of machines sharing the folder may differ by minutes.
constexpr milliseconds kLongAgo{10 * 60 * 1000};

std::string first_line_of(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Who this process is, as far as telling a crashed holder on this machine apart goes: a pid
// means something only on the same machine, in the same boot and the same pid namespace.
struct Holder {
    std::string host;
    std::string boot;
    std::string pidns;
    long pid = 0;
};

const Holder& this_holder() {
    static const Holder holder = [] {
        Holder h;
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0) h.host = name;
        h.boot = first_line_of("/proc/sys/kernel/random/boot_id");
        std::error_code ec;
        h.pidns = fs::read_symlink("/proc/self/ns/pid", ec).native();
        return h;
    }();
    return holder;
}

std::int64_t wall_ms() {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Recorded {
    std::string token;
    Holder holder;
    std::optional<std::int64_t> time_ms;
};

Recorded parse_lock(std::string_view text) {
    Recorded r;
    if (!text.starts_with(kMagic)) return r;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        const auto number = [&]() -> std::optional<std::int64_t> {
            std::int64_t n = 0;
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc{} || p != value.data() + value.size()) return std::nullopt;
            return n;
        };
        if (key == "token") r.token = value;
        if (key == "host") r.holder.host = value;
        if (key == "boot") r.holder.boot = value;
        if (key == "pidns") r.holder.pidns = value;
        if (key == "pid") r.holder.pid = static_cast<long>(number().value_or(0));
        if (key == "time") r.time_ms = number();
    }
    return r;
}

std::string lock_text(const std::string& token) {
    const Holder& h = this_holder();
    return fmt::format("{}\ntoken={}\nhost={}\nboot={}\npidns={}\npid={}\ntime={}\n", kMagic, token,
                       h.host, h.boot, h.pidns, static_cast<long>(::getpid()), wall_ms());
}

// What stands at a lock path. `key` changes whenever the lock does (another holder, a rewrite),
// so an unchanged key over time means nobody is working under it.
struct Seen {
    bool exists = false;
    std::string key;
    Recorded recorded;
    std::int64_t mtime_ms = 0;
};

Seen look_at(const fs::path& path) {
    Seen seen;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return seen;
    seen.exists = true;
    seen.mtime_ms =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    seen.key = fmt::format("{}:{}:{}:{}:{}", st.st_dev, st.st_ino, st.st_mode, st.st_size,
                           st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000LL);
    if (auto text = read_regular_file(path, kLockFileLimit)) {
        seen.recorded = parse_lock(*text);
        seen.key += '\n';
        seen.key += *text;
    }
    return seen;
}

bool holder_is_gone(const Seen& seen, Clock::time_point first_seen, milliseconds stale_after) {
    if (Clock::now() - first_seen >= stale_after) return true;
    const Recorded& r = seen.recorded;
    const Holder& me = this_holder();
    if (!r.token.empty() && r.holder.pid > 0 && !me.host.empty() && !me.boot.empty() &&
        r.holder.host == me.host && r.holder.boot == me.boot && r.holder.pidns == me.pidns &&
        ::kill(static_cast<pid_t>(r.holder.pid), 0) != 0 && errno == ESRCH)
        return true;
    const std::int64_t now = wall_ms();
    const bool file_old = now - seen.mtime_ms > kLongAgo.count();
    return file_old && (!r.time_ms || now - *r.time_ms > kLongAgo.count());
}

// Removes the lock that was judged stale. It is first moved to a name of this taker's own, which
// only one taker can do; a lock found there that is not the stale one (someone took the lock in
// between) is put back unless yet another lock stands already, and its holder then learns in
// `confirm` that it lost the lock.
void take_over(const fs::path& path, const Seen& stale) {
    const fs::path aside =
        path.parent_path() / fmt::format("{}.{}.stale", kManifestLockName, random_uuid_v4());
    if (::rename(path.c_str(), aside.c_str()) != 0) return;
    if (look_at(aside).key != stale.key) (void)::link(aside.c_str(), path.c_str());
    ::unlink(aside.c_str());
}

// Backs off from 2 ms to 64 ms; the holder's work is one manifest write.
void pause(int round) {
    std::this_thread::sleep_for(milliseconds(2 << std::min(round, 5)));
}

}  // namespace

ManifestLock::ManifestLock(fs::path path, std::string token, Clock::time_point taken,
                           milliseconds bound)
    : path_(std::move(path)), token_(std::move(token)), taken_(taken), hold_bound_(bound) {}

ManifestLock::ManifestLock(ManifestLock&& other) noexcept
    : path_(std::move(other.path_)),
      token_(std::exchange(other.token_, {})),
      taken_(other.taken_),
      hold_bound_(other.hold_bound_) {}

ManifestLock::~ManifestLock() {
    if (token_.empty()) return;
    // Only this holder's own lock is removed; one taken over meanwhile belongs to someone else.
    if (look_at(path_).recorded.token == token_) ::unlink(path_.c_str());
}

Result<ManifestLock> ManifestLock::acquire(const fs::path& store,
                                           const ManifestLockTiming& timing) {
    const fs::path path = store / std::string(kManifestLockName);
    const Clock::time_point give_up = Clock::now() + 4 * timing.stale_after;
    std::string watched_key;
    Clock::time_point watched_since = Clock::now();
    std::string last_holder;
    for (int round = 0;; ++round) {
        const std::string token = random_uuid_v4();
        // Not flushed: the record reaches other machines on close, and a lock lost to a power
        // failure only means nobody holds it.
        const Status made = write_new_file(path, lock_text(token), Durability::Unflushed, 0644);
        if (made) return ManifestLock(path, token, Clock::now(), timing.stale_after / 2);
        if (made.error().kind != ErrorKind::AlreadyExists) return std::unexpected(made.error());
        const Seen seen = look_at(path);
        if (!seen.exists) continue;
        if (seen.key != watched_key) {
            watched_key = seen.key;
            watched_since = Clock::now();
        }
        last_holder = seen.recorded.holder.host;
        if (holder_is_gone(seen, watched_since, timing.stale_after)) {
            take_over(path, seen);
            continue;
        }
        if (Clock::now() >= give_up)
            return fail(ErrorKind::Io,
                        fmt::format("The sync location's manifest stays locked{}; try again later",
                                    last_holder.empty() ? "" : " by " + last_holder));
        pause(round);
    }
}

Status ManifestLock::confirm() const {
    if (Clock::now() - taken_ > hold_bound_)
        return fail(ErrorKind::PreconditionFailed,
                    "The manifest lock was held too long; the manifest was not replaced");
    if (look_at(path_).recorded.token != token_)
        return fail(ErrorKind::PreconditionFailed,
                    "The manifest lock was taken over by another writer");
    return {};
}

}  // namespace korvane::sync
