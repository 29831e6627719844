#include "sync/providers/local/local_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fs/fsutil.hpp"
#include "base/parallel.hpp"
#include "base/text/utf8.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/scan.hpp"
#include "sync/providers/local/manifest_lock.hpp"
#include "sync/providers/local/regular_file.hpp"

namespace korvane::sync {

namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> temp_counter{0};

std::string unique_part() {
    return std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
}

std::int64_t mtime_ms(const struct stat& st) {
    const std::int64_t ms =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return ms > 0 ? ms : 0;
}

// Metadata without following a link; only the chosen root and its store folder are followed.
std::optional<struct stat> lstat_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool is_folder_following(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string shard_of(std::string_view name) {
    if (name.size() >= 2 &&
        (name.size() == 2 || (static_cast<unsigned char>(name[2]) & 0xC0) != 0x80))
        return std::string(name.substr(0, 2));
    return "xx";
}

bool is_hex64(std::string_view name) {
    if (name.size() != 64) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

struct Listed {
    fs::path path;
    struct stat st;
};

// Every file under `blobs`, depth first. Links are never followed here, so a link loop
// cannot make the listing endless and nothing outside the store is listed.
Result<std::vector<Listed>> walk_blobs(const fs::path& blobs) {
    std::vector<Listed> out;
    std::vector<fs::path> stack{blobs};
    while (!stack.empty()) {
        const fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return std::unexpected(io_error(ec));
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return std::unexpected(io_error(ec));
            auto st = lstat_of(it->path());
            if (!st) continue;
            if (S_ISDIR(st->st_mode))
                stack.push_back(it->path());
            else if (S_ISREG(st->st_mode))
                out.push_back(Listed{it->path(), *st});
        }
    }
    return out;
}

}  // namespace

LocalFolderProvider::LocalFolderProvider(fs::path root, ManifestLockTiming lock_timing)
    : root_(std::move(root)), lock_timing_(lock_timing) {}

// The folder is made when the target is set up, never by a pass: a folder that is not there
// now is most likely on a drive that is not mounted, and making it would put the location on
// the disk beneath, where no other device looks.
Status LocalFolderProvider::check_root() const {
    std::error_code ec;
    if (fs::is_directory(root_, ec)) return {};
    if (fs::exists(root_, ec))
        return fail(
            ErrorKind::Sync,
            "The sync location is a file, not a folder. Choose a folder in Settings → Sync.");
    return fail(ErrorKind::Sync, "The sync folder " + path_display(root_) +
                                     " is not there. If it is on a drive, connect the drive; if "
                                     "it was moved or removed, choose the folder again.");
}

Status create_local_folder_location(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec)
        return fail(ErrorKind::Sync,
                    "Could not create the sync folder " + path_display(root) + ": " + ec.message());
    return {};
}

namespace {

Result<fs::path> blob_path(const fs::path& root, std::string_view name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:") != std::string_view::npos)
        return fail(ErrorKind::Io, "Invalid blob path");
    const fs::path shard = root / "Korvane" / "blobs" / shard_of(name);
    // Inside the blobs folder links are never followed: a shard that is a link (or anything
    // but a folder) would put blobs, or take deletions, outside the store.
    if (auto st = lstat_of(shard); st && !S_ISDIR(st->st_mode))
        return fail(ErrorKind::Io, "Invalid blob path");
    return shard / std::string(name);
}

// A blob that is not a usable file reads as missing, which the pass treats as a damaged blob:
// it skips the note and has the blob written again.
CoreError blob_read_error(std::string_view name, const ReadFailure& failure) {
    switch (failure.fault) {
        case ReadFault::Missing:
            return CoreError{ErrorKind::NotFound, "Blob not found: " + std::string(name), 0};
        case ReadFault::NotRegular:
            return CoreError{
                ErrorKind::NotFound,
                fmt::format("Blob {} at the sync location is not a regular file", name), 0};
        case ReadFault::TooLarge:
            return CoreError{ErrorKind::NotFound,
                             fmt::format("Blob {} at the sync location is larger than the "
                                         "8,388,608-byte note limit",
                                         name),
                             0};
        case ReadFault::Failed:
            break;
    }
    return io_error(failure.err);
}

// A manifest that is there but cannot be one stops the pass: taking it for an empty location
// would make every note look deleted there.
CoreError manifest_read_error(const ReadFailure& failure) {
    switch (failure.fault) {
        case ReadFault::Missing:
            return CoreError{ErrorKind::NotFound, "Blob not found: manifest", 0};
        case ReadFault::NotRegular:
            return CoreError{ErrorKind::Sync,
                             "The sync location's Korvane/manifest.json is not a regular file "
                             "(a link, folder, pipe or device); sync stops until it is removed",
                             0};
        case ReadFault::TooLarge:
            return CoreError{ErrorKind::Sync,
                             "The sync location's Korvane/manifest.json is larger than the "
                             "134,217,728-byte limit of a manifest",
                             0};
        case ReadFault::Failed:
            break;
    }
    return io_error(failure.err);
}

// The manifest as a listing since `bound` shows it: a file changed after `bound`.
bool lists_manifest(const fs::path& store, std::int64_t bound) {
    const auto st = lstat_of(store / "manifest.json");
    return st && S_ISREG(st->st_mode) && mtime_ms(*st) > bound;
}

}  // namespace

Result<std::vector<RemoteEntry>> LocalFolderProvider::list_now(const ListQuery& query) const {
    TRY(check_root());
    const fs::path store = root_ / "Korvane";
    std::vector<RemoteEntry> out;
    if (!is_folder_following(store)) return out;
    const std::int64_t bound = query.since.value_or(0);
    if (lists_manifest(store, bound)) out.push_back(RemoteEntry{"manifest.json", std::nullopt});
    const fs::path blobs = store / "blobs";
    if (!is_folder_following(blobs)) return out;
    for (const Listed& f : TRY(walk_blobs(blobs))) {
        if (mtime_ms(f.st) <= bound) continue;
        const std::string name = f.path.filename().native();
        out.push_back(RemoteEntry{f.path.lexically_relative(store).generic_string(),
                                  is_valid_utf8(name) ? name : std::string{}});
    }
    return out;
}

Result<std::string> LocalFolderProvider::get_now(std::string_view name) const {
    TRY(check_root());
    const bool manifest = name == kManifestObject;
    const fs::path path =
        manifest ? root_ / "Korvane" / "manifest.json" : TRY(blob_path(root_, name));
    auto bytes = read_regular_file(path, manifest ? kMaxManifestBytes : kMaxSyncNoteBytes);
    if (!bytes) {
        if (bytes.error().fault == ReadFault::Missing && manifest) {
            std::lock_guard lock(manifest_mutex_);
            manifest_state_.reset();
        }
        if (manifest) return std::unexpected(manifest_read_error(bytes.error()));
        return std::unexpected(blob_read_error(name, bytes.error()));
    }
    if (manifest) {
        const Sha256 digest = sha256(*bytes);
        std::lock_guard lock(manifest_mutex_);
        manifest_state_ = digest;
    }
    return std::move(*bytes);
}

Status LocalFolderProvider::put_blob_now(std::string_view name, std::string_view data) const {
    TRY(check_root());
    const fs::path path = TRY(blob_path(root_, name));
    const fs::path shard = path.parent_path();
    // Each shard folder is made, or found, once by this object rather than once a blob.
    bool known_shard = false;
    {
        std::lock_guard lock(shards_mutex_);
        known_shard = made_shards_.contains(shard.filename().native());
    }
    if (!known_shard) {
        std::error_code ec;
        fs::create_directories(shard, ec);
        if (ec) return std::unexpected(io_error(ec));
        std::lock_guard lock(shards_mutex_);
        made_shards_.insert(shard.filename().native());
    }
    auto existing = read_regular_file(path, kMaxSyncNoteBytes);
    if (existing) {
        // The same hash rule as the scan: raw bytes without a leading byte-order mark.
        if (*existing == data || notes::content_hash(*existing) == name) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
                (void)::futimens(fd, times);
                ::close(fd);
            }
            // Kept, yet perhaps written unflushed by a pass that never got to its manifest.
            note_unflushed(name);
            return {};
        }
    }
    const fs::path temp = shard / (".blob." + std::string(name) + "." + unique_part() + ".tmp");
    // Neither the file nor its folder is flushed here, only their writing started: see
    // `flush_blobs`.
    auto written = write_new_file(temp, data, Durability::Started);
    if (!written && known_shard) {
        // The shard may have been removed since it was made: made again, once.
        std::error_code ec;
        fs::create_directories(shard, ec);
        written = write_new_file(temp, data, Durability::Started);
    }
    if (!written) {
        written.error().kind = ErrorKind::Io;
        return written;
    }
    // Where nothing had the name a moment ago the rename is tried at once; anything else there
    // (a folder among them, which a rename must never replace) goes the long way.
    if (existing || existing.error().fault != ReadFault::Missing ||
        ::rename(temp.c_str(), path.c_str()) != 0)
        TRY(fs_replace(temp, path));
    note_unflushed(name);
    return {};
}

void LocalFolderProvider::note_unflushed(std::string_view blob) const {
    std::lock_guard lock(unflushed_mutex_);
    unflushed_.emplace_back(blob);
}

// Blobs are written without a flush each and made durable together, once, right before a
// manifest that may reference them replaces the old one. Until then nothing refers to them: a
// crash can only lose blobs that no manifest names, and a blob damaged that way fails its hash
// check on reading and is written again by the next pass that finds it unequal. Each blob and
// each folder holding one is flushed on its own, several at a time: a file system sync would
// also wait for every other program's writes to that disk, seconds on a busy one.
Status LocalFolderProvider::flush_blobs(const fs::path& store) const {
    std::vector<std::string> blobs;
    {
        std::lock_guard lock(unflushed_mutex_);
        blobs.swap(unflushed_);
    }
    if (blobs.empty()) return {};
    const fs::path blob_store = store / "blobs";
    std::set<std::string> shards;
    for (const std::string& blob : blobs) shards.insert(shard_of(blob));
    std::vector<fs::path> folders{store, blob_store};
    for (const std::string& shard : shards) folders.push_back(blob_store / shard);
    std::atomic<int> first_error{0};
    auto failed = [&](int err) {
        int none = 0;
        if (err != 0) first_error.compare_exchange_strong(none, err);
    };
    for_each_index(
        blobs.size(), 2,
        [&](std::size_t i) {
            failed(flush_file(blob_store.native() + '/' + shard_of(blobs[i]) + '/' + blobs[i]));
        },
        kFlushThreads);
    // The folders hold the blobs' names; with a blob that failed its flush the manifest waits
    // anyway, so they are left for the next try.
    if (first_error == 0)
        for_each_index(
            folders.size(), 2,
            [&](std::size_t i) {
                const int fd = ::open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                failed(fd < 0 ? errno : ::fsync(fd) == 0 ? 0 : errno);
                if (fd >= 0) ::close(fd);
            },
            kFlushThreads);
    if (const int err = first_error.load(); err != 0) {
        // Kept for the next manifest write, which must not go out before they are durable.
        std::lock_guard lock(unflushed_mutex_);
        unflushed_.insert(unflushed_.end(), blobs.begin(), blobs.end());
        return std::unexpected(io_error(err));
    }
    return {};
}

Status LocalFolderProvider::put_manifest_now(std::string_view data,
                                             const std::function<Status()>* ready) const {
    TRY(check_root());
    if (data.size() > kMaxManifestBytes)
        return fail(ErrorKind::TooLarge,
                    "The manifest is larger than the 134,217,728 bytes a sync location takes");
    const fs::path store = root_ / "Korvane";
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return std::unexpected(io_error(ec));
    std::optional<Sha256> expected;
    {
        std::lock_guard lock(manifest_mutex_);
        expected = manifest_state_;
    }
    const fs::path path = store / "manifest.json";
    // Written and flushed before the lock is taken, so the lock is held only for the compare
    // and the rename.
    const fs::path temp = store / (".manifest." + unique_part() + ".tmp");
    // The caller's own write and the digest of what is sent are made on threads beside the
    // writing of the file, whose flush they overlap. Threads of their own rather than the
    // process's pool: a process forked from a busy one may find the pool's lock held for ever.
    Status written, made_ready;
    Sha256 sent{};
    {
        std::jthread hashing([&] { sent = sha256(data); });
        std::jthread preparing;
        if (ready) preparing = std::jthread([&] { made_ready = (*ready)(); });
        written = write_new_file(temp, data);
    }
    TRY(written);
    struct TempGuard {
        const fs::path& path;
        bool placed = false;
        ~TempGuard() {
            if (!placed) ::unlink(path.c_str());
        }
    } temp_guard{temp};
    TRY(made_ready);
    TRY(flush_blobs(store));

    const ManifestLock held = TRY(ManifestLock::acquire(store, lock_timing_));
    // Hashed as it is read, a piece at a time, rather than read whole first.
    Sha256Stream current_digest;
    auto current = read_regular_file_pieces(path, kMaxManifestBytes, [&](std::string_view piece) {
        current_digest.update(piece);
        return true;
    });
    if (!current) {
        switch (current.error().fault) {
            case ReadFault::Missing:
                if (expected)
                    return fail(ErrorKind::PreconditionFailed,
                                "Remote manifest disappeared concurrently");
                break;
            case ReadFault::NotRegular:
                return std::unexpected(manifest_read_error(current.error()));
            case ReadFault::TooLarge:
                // Not what this object saw, which was read within the bound.
                return fail(ErrorKind::PreconditionFailed,
                            expected ? "Remote manifest was modified concurrently by another "
                                       "process"
                                     : "Remote manifest appeared concurrently while expected "
                                       "absent");
            case ReadFault::Failed:
                return std::unexpected(io_error(current.error().err));
        }
    } else if (!expected) {
        return fail(ErrorKind::PreconditionFailed,
                    "Remote manifest appeared concurrently while expected absent");
    } else if (current_digest.finish() != *expected) {
        return fail(ErrorKind::PreconditionFailed,
                    "Remote manifest was modified concurrently by another process");
    }
    TRY(held.confirm());
    // The replaced manifest stays open past the rename and is closed on another thread:
    // freeing its 20 MB may wait on the disk, and nothing here needs that done.
    struct CloseLater {
        int fd;
        ~CloseLater() {
            if (fd < 0) return;
            try {
                std::thread([fd = fd] { ::close(fd); }).detach();
            } catch (const std::system_error&) {
                ::close(fd);
            }
        }
    } replaced{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    // From here the temporary file is fs_replace's to remove or keep.
    temp_guard.placed = true;
    TRY(fs_replace(temp, path));
    sync_folder(store);
    std::lock_guard lock(manifest_mutex_);
    manifest_state_ = sent;
    return {};
}

Result<std::vector<RemoteBlob>> LocalFolderProvider::list_blobs_now() const {
    TRY(check_root());
    const fs::path blobs = root_ / "Korvane" / "blobs";
    std::vector<RemoteBlob> out;
    if (!is_folder_following(blobs)) return out;
    for (const Listed& f : TRY(walk_blobs(blobs))) {
        std::string name = f.path.filename().native();
        if (!is_hex64(name)) continue;
        for (char& c : name)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(
            RemoteBlob{std::move(name), static_cast<std::uint64_t>(f.st.st_size), mtime_ms(f.st)});
    }
    return out;
}

Status LocalFolderProvider::delete_blob_now(std::string_view name) const {
    TRY(check_root());
    const fs::path path = TRY(blob_path(root_, name));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error(errno));
    return {};
}

ProviderTask<std::vector<RemoteEntry>> LocalFolderProvider::list_objects(
    const ListQuery& query) const {
    return ProviderTask<std::vector<RemoteEntry>>([this, &query] { return list_now(query); });
}
ProviderTask<bool> LocalFolderProvider::has_manifest() const {
    return ProviderTask<bool>([this] { return has_manifest_now(); });
}

Result<bool> LocalFolderProvider::has_manifest_now() const {
    TRY(check_root());
    const fs::path store = root_ / "Korvane";
    if (!is_folder_following(store)) return false;
    const auto st = lstat_of(store / "manifest.json");
    if (!st) return false;
    // Something else under the manifest's name is reported, not taken for an empty location.
    if (!S_ISREG(st->st_mode))
        return std::unexpected(manifest_read_error(ReadFailure{ReadFault::NotRegular, 0}));
    return mtime_ms(*st) > 0;
}

Result<bool> LocalFolderProvider::holds_manifest_now(std::string_view data) const {
    TRY(check_root());
    // Compared a piece at a time as it is read: the 20 MB of a large vault's manifest are
    // neither copied whole nor hashed.
    std::size_t at = 0;
    bool same = true;
    auto read = read_regular_file_pieces(root_ / "Korvane" / "manifest.json", kMaxManifestBytes,
                                         [&](std::string_view piece) {
                                             same = data.substr(at, piece.size()) == piece;
                                             at += piece.size();
                                             return same;
                                         });
    if (!read) {
        if (read.error().fault == ReadFault::Missing) return false;
        return std::unexpected(manifest_read_error(read.error()));
    }
    return same && at == data.size();
}

ProviderTask<bool> LocalFolderProvider::holds_manifest(std::string_view data) const {
    return ProviderTask<bool>([this, data] { return holds_manifest_now(data); });
}

ProviderTask<std::string> LocalFolderProvider::get_object(std::string_view name) const {
    return ProviderTask<std::string>([this, name] { return get_now(name); });
}
ProviderTask<void> LocalFolderProvider::put_blob(std::string_view name,
                                                 std::string_view data) const {
    return ProviderTask<void>([this, name, data] { return put_blob_now(name, data); });
}
ProviderTask<void> LocalFolderProvider::put_manifest(std::string_view data) const {
    return ProviderTask<void>([this, data] { return put_manifest_now(data); });
}
ProviderTask<void> LocalFolderProvider::put_manifest_after(
    std::string_view data, const std::function<Status()>& ready) const {
    return ProviderTask<void>([this, data, &ready] { return put_manifest_now(data, &ready); });
}
ProviderTask<std::vector<RemoteBlob>> LocalFolderProvider::list_blobs() const {
    return ProviderTask<std::vector<RemoteBlob>>([this] { return list_blobs_now(); });
}
ProviderTask<void> LocalFolderProvider::delete_blob(std::string_view name) const {
    return ProviderTask<void>([this, name] { return delete_blob_now(name); });
}

}  // namespace korvane::sync
