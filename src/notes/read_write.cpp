#include "notes/read_write.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/digest.hpp"
#include "base/fs/fsutil.hpp"
#include "base/parallel.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "base/uuid.hpp"
#include "notes/paths.hpp"

namespace korvane::notes {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kLockTablePruneAbove = 1000;

struct LockTable {
    std::mutex mutex;
    // By the path's text: paths compared as texts, not component by component, keep the lock
    // held briefly when many notes are written at once.
    std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks;
};

LockTable& lock_table() {
    static LockTable table;
    return table;
}

std::shared_ptr<std::mutex> lock_for(const fs::path& key) {
    LockTable& table = lock_table();
    std::lock_guard guard(table.mutex);
    if (table.locks.size() > kLockTablePruneAbove)
        std::erase_if(table.locks, [](const auto& entry) { return entry.second.use_count() == 1; });
    auto& slot = table.locks[key.native()];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

bool is_regular_following(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool name_taken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

NoteWriteResult write_result(std::string_view rel, std::string_view contents, Clock& clock) {
    return NoteWriteResult{forward_slashes(rel), contents.size(), format_rfc3339(clock.now()),
                           content_hash(contents)};
}

// A note is never written over a folder or the root: refused before any file exists. `target`
// comes resolved: the root as given for a rel naming it, else the canonical form wherever it
// exists, so only the root needs canonicalising (`canonical_root`, worked out by the caller).
Status refuse_folder_target(const fs::path& root, const fs::path& canonical_root,
                            const fs::path& target, std::string_view rel) {
    if (same_components(root, target) ||
        same_components(canonical_root, fs::path(strip_verbatim_prefix(target))))
        return fail(vault_root_refusal());
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(ErrorKind::InvalidName,
                    fmt::format("Cannot write a note over a folder: {}", forward_slashes(rel)));
    return {};
}

Result<fs::path> checked_parent(const fs::path& target) {
    fs::path parent = target.parent_path();
    if (parent.empty() || target == parent) return fail(ErrorKind::Io, "Invalid target parent");
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(ErrorKind::NotFound,
                    fmt::format("Parent directory does not exist: {}", path_display(parent)));
    return parent;
}

// `NotFound` when the note is gone, `Modified` when its bytes are no longer those of
// `base_hash`: either way it changed on disk since it was read and must not be written over.
Status check_base_of(const std::expected<std::string, int>& current, std::string_view rel,
                     std::string_view base_hash) {
    if (!current) {
        if (current.error() == ENOENT)
            return fail(ErrorKind::NotFound, fmt::format("{} was deleted on disk", rel));
        return fail(ErrorKind::Io, os_error_text(current.error()));
    }
    if (content_hash(*current) != base_hash)
        return fail(ErrorKind::Modified, fmt::format("{} changed on disk", rel));
    return {};
}

Status check_base(const fs::path& target, std::string_view rel, std::string_view base_hash) {
    return check_base_of(read_whole_file(target), rel, base_hash);
}

// The folder part of a path's text.
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

// The indices of the writes still to do, the first note of every folder, then the second of
// every folder, and so on.
std::vector<std::size_t> spread_over_folders(const std::vector<Result<StagedNote>>& staged) {
    std::map<std::string_view, std::size_t> seen;
    std::vector<std::pair<std::size_t, std::size_t>> ranked;  // (rank in its folder, index)
    for (std::size_t i = 0; i < staged.size(); ++i)
        if (staged[i]) ranked.emplace_back(seen[folder_of(staged[i]->target)]++, i);
    std::ranges::stable_sort(ranked, {}, &std::pair<std::size_t, std::size_t>::first);
    std::vector<std::size_t> order;
    order.reserve(ranked.size());
    for (const auto& [rank, i] : ranked) order.push_back(i);
    return order;
}

std::int64_t ns_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The stamp of a note just put in place, from what its file shows `now`, when that file is the
// one that showed `written`, unchanged, and its change time came after its last write.
std::optional<SettledStamp> settled_stamp(const struct stat& now, const struct stat& written) {
    if (!S_ISREG(now.st_mode) || now.st_ino != written.st_ino || now.st_dev != written.st_dev ||
        now.st_size != written.st_size || ns_of(now.st_mtim) != ns_of(written.st_mtim) ||
        ns_of(now.st_ctim) <= ns_of(now.st_mtim))
        return std::nullopt;
    return SettledStamp{static_cast<std::uint64_t>(now.st_size),
                        static_cast<std::uint64_t>(now.st_ino), ns_of(now.st_mtim),
                        ns_of(now.st_ctim)};
}

std::unexpected<CoreError> exists_error(std::string_view rel) {
    return fail(ErrorKind::AlreadyExists, fmt::format("'{}' already exists", rel));
}

// The longest file name the folder's file system takes, or -1 when it does not say.
long name_max_of(const fs::path& folder) {
    return ::pathconf(folder.c_str(), _PC_NAME_MAX);
}

// The temporary file of a staged note.
fs::path temp_of(const StagedNote& staged) {
    return temp_path_beside(fs::path(staged.target), "note",
                            std::string_view(staged.temp_tag.data(), staged.temp_tag.size()));
}

std::string_view base_hash_of(const StagedNote& staged) {
    return std::string_view(staged.base_hash.data(), staged.base_hash.size());
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// One note's first half: its content written into a temporary file, not yet flushed.
Result<StagedNote> stage_one(const fs::path& root, const fs::path& canonical_root,
                             const CheckedWrite& w, const fs::path& target, long name_max) {
    TRY(refuse_folder_target(root, canonical_root, target, w.rel));
    const std::string name = target.filename().native();
    if (name_max > 0 ? name.size() > static_cast<std::size_t>(name_max)
                     : name.size() > kMaxNameBytes)
        TRY(check_name_fits(target.parent_path(), name));
    StagedNote staged{w.rel, target.native()};
    staged.size = w.contents.size();
    // A base hash of another length matches no note, as a compare of the texts would find.
    if (w.base_hash.size() == staged.base_hash.size())
        std::ranges::copy(w.base_hash, staged.base_hash.begin());
    const std::string tag = random_uuid_v4();
    if (tag.size() != staged.temp_tag.size()) return fail(ErrorKind::Io, "Invalid temporary name");
    const fs::path temp = temp_path_beside(target, "note", tag);
    // What the file shows as its writer closes it is what was written: it is this call's alone.
    struct stat st {};
    if (auto made = write_new_file(temp, w.contents, Durability::Unflushed, st); !made) {
        if (made.error().kind == ErrorKind::AlreadyExists) made.error().kind = ErrorKind::Io;
        return std::unexpected(made.error());
    }
    std::ranges::copy(tag, staged.temp_tag.begin());
    staged.inode = static_cast<std::uint64_t>(st.st_ino);
    staged.device = static_cast<std::uint64_t>(st.st_dev);
    staged.mtime_ns = ns_of(st.st_mtim);
    return staged;
}

// The second half: the content flushed, the note checked against its base under its lock and
// then replaced. The temporary file is cleared once in place.
Status put_one(StagedNote& staged, std::optional<SettledStamp>* settled) {
    const fs::path temp = temp_of(staged);
    // Held open to the end: after the rename it is the note, and it tells the note's stamp
    // without a second look up of the path.
    const FdCloser temp_file{::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (temp_file.fd < 0) return fail(io_error(errno));
    if (const int err = flush_open_file(temp_file.fd, temp); err != 0) return fail(io_error(err));
    const std::shared_ptr<std::mutex> lock = lock_for(fs::path(staged.target));
    std::lock_guard held(*lock);
    // The note stays open past its replacement, and is closed on another thread: freeing its
    // blocks may wait on the disk, and nothing here needs that done.
    const int old_fd = ::open(staged.target.c_str(), O_RDONLY | O_CLOEXEC);
    struct CloseLater {
        int fd;
        ~CloseLater() {
            if (fd >= 0) close_later(fd);
        }
    } old_file{old_fd};
    TRY(check_base_of(old_fd < 0 ? std::unexpected(errno) : read_whole_fd(old_fd), staged.rel,
                      base_hash_of(staged)));
    // The note was just read whole, so it is a file and not a folder: renamed over at once, and
    // only a refused rename goes the long way.
    if (::rename(temp.c_str(), staged.target.c_str()) != 0)
        TRY(fs_replace(temp, fs::path(staged.target)));
    // In place: nothing is left to remove.
    staged.temp_tag[0] = '\0';
    struct stat now {};
    if (settled && staged.inode != 0 && ::fstat(temp_file.fd, &now) == 0) {
        struct stat written {};
        written.st_ino = static_cast<ino_t>(staged.inode);
        written.st_dev = static_cast<dev_t>(staged.device);
        written.st_size = static_cast<off_t>(staged.size);
        written.st_mtim = timespec{static_cast<time_t>(staged.mtime_ns / 1'000'000'000),
                                   static_cast<long>(staged.mtime_ns % 1'000'000'000)};
        *settled = settled_stamp(now, written);
    }
    return {};
}

}  // namespace

std::string content_hash(std::string_view bytes) {
    if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
    return sha256_hex(bytes);
}

Result<NoteReadResult> read_note(const fs::path& root, std::string_view rel) {
    fs::path path = TRY(resolve_vault_path(root, rel));
    std::string reply_rel(rel);
    if (!is_regular_following(path)) {
        std::string alternative(unicode::trim(rel));
        while (!alternative.empty() && (alternative.back() == '/' || alternative.back() == '\\'))
            alternative.pop_back();
        alternative += ".md";
        auto resolved = resolve_vault_path(root, alternative);
        if (!resolved || !is_regular_following(*resolved))
            return fail(ErrorKind::NotFound, fmt::format("Note not found: {}", rel));
        path = std::move(*resolved);
        reply_rel = std::move(alternative);
    }

    return read_note_file(path, reply_rel);
}

Result<NoteReadResult> read_note_file(const fs::path& path, std::string_view rel) {
    auto bytes = read_whole_file(path);
    if (!bytes) return fail(ErrorKind::Io, os_error_text(bytes.error()));
    if (const auto bad = find_utf8_error(*bytes))
        return fail(ErrorKind::Encoding,
                    fmt::format("File is not valid UTF-8: {}", utf8_error_text(*bad)));

    NoteReadResult result;
    result.rel = forward_slashes(rel);
    // The hash is taken over the file's bytes, which skips exactly the one mark dropped from
    // `raw`; hashing `raw` again would skip a second mark that the checked write keeps.
    result.hash = content_hash(*bytes);
    result.bom = bytes->starts_with(kBom);
    result.raw = result.bom ? bytes->substr(kBom.size()) : std::move(*bytes);
    return result;
}

namespace {

// The write itself, once `target` is resolved and known not to be a folder or the root.
Result<NoteWriteResult> write_resolved(const fs::path& target, std::string_view rel,
                                       std::string_view contents, Clock& clock) {
    TRY(check_name_fits(TRY(checked_parent(target)), target.filename().native()));
    TRY(write_file_atomic(target, contents, "note"));
    return write_result(rel, contents, clock);
}

}  // namespace

Result<NoteWriteResult> write_note_atomic(const fs::path& root, std::string_view rel,
                                          std::string_view contents,
                                          std::optional<std::string_view> base_hash, Clock& clock,
                                          fs::path* written) {
    // Resolved once: the path is already canonical where the file exists, so it is also the
    // key of the note's lock.
    const fs::path target = TRY(resolve_vault_path(root, rel));
    TRY(refuse_folder_target(root, canonicalize_plain(root), target, rel));

    const std::shared_ptr<std::mutex> lock = lock_for(target);
    std::lock_guard held(*lock);
    if (base_hash) TRY(check_base(target, rel, *base_hash));
    auto result = write_resolved(target, rel, contents, clock);
    if (result && written) *written = target;
    return result;
}

std::vector<Result<NoteWriteResult>> write_notes_checked(
    const fs::path& root, const std::vector<CheckedWrite>& writes, Clock& clock,
    std::vector<std::optional<SettledStamp>>* settled) {
    std::vector<Result<StagedNote>> staged = stage_notes_checked(root, writes);
    const std::vector<Status> put = put_staged_notes(staged, settled);
    std::vector<Result<NoteWriteResult>> out;
    out.reserve(writes.size());
    const std::string saved_at = format_rfc3339(clock.now());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (put[i])
            out.push_back(NoteWriteResult{forward_slashes(writes[i].rel), writes[i].contents.size(),
                                          saved_at, content_hash(writes[i].contents)});
        else
            out.push_back(std::unexpected(put[i].error()));
    }
    return out;
}

std::vector<Result<StagedNote>> stage_notes_checked(const fs::path& root,
                                                    const std::vector<CheckedWrite>& writes) {
    std::vector<Result<StagedNote>> out(writes.size(), StagedNote{});
    std::vector<fs::path> targets(writes.size());
    VaultPathResolver resolver(root);
    // Whether each folder written into is one, and the longest name it takes: looked at once,
    // not once a note.
    struct Parent {
        Status usable;
        long name_max = -1;
    };
    std::map<fs::path, Parent> parents;
    std::vector<const Parent*> parent_of(writes.size(), nullptr);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        auto target = resolver.resolve(writes[i].rel);
        if (!target) {
            out[i] = std::unexpected(target.error());
            continue;
        }
        targets[i] = std::move(*target);
        auto [parent, fresh] = parents.try_emplace(targets[i].parent_path());
        if (fresh) {
            if (auto checked = checked_parent(targets[i]); !checked)
                parent->second.usable = std::unexpected(checked.error());
            else
                parent->second.name_max = name_max_of(parent->first);
        }
        if (!parent->second.usable) out[i] = std::unexpected(parent->second.usable.error());
        parent_of[i] = &parent->second;
    }
    // Written several at a time; they are flushed only once every one is written.
    for_each_index(writes.size(), 2, [&](std::size_t i) {
        if (!out[i]) return;
        out[i] = stage_one(root, resolver.canonical_root(), writes[i], targets[i],
                           parent_of[i]->name_max);
    });
    return out;
}

std::vector<Status> put_staged_notes(std::vector<Result<StagedNote>>& staged,
                                     std::vector<std::optional<SettledStamp>>* settled) {
    std::vector<Status> out(staged.size());
    if (settled) settled->assign(staged.size(), std::nullopt);
    for (std::size_t i = 0; i < staged.size(); ++i)
        if (!staged[i]) out[i] = std::unexpected(staged[i].error());
    // Each note flushed, then checked against the disk and put in place under the note's lock,
    // on many threads, so that while most wait on their flushes the others check and rename;
    // the notes are taken folder after folder in turn, so that the threads seldom queue on one
    // folder's lock.
    const std::vector<std::size_t> order = spread_over_folders(staged);
    for_each_index(
        order.size(), 2,
        [&](std::size_t k) {
            const std::size_t i = order[k];
            StagedNote& note = *staged[i];
            std::optional<SettledStamp> stamp;
            out[i] = put_one(note, settled ? &stamp : nullptr);
            if (out[i] && settled) (*settled)[i] = stamp;
        },
        kFlushThreads);
    drop_staged_notes(staged);
    // A renamed note is on the disk once its folder is; each folder is flushed once, after every
    // rename into it, and before any of them is reported written.
    std::set<std::string_view> folder_set;
    for (std::size_t i = 0; i < staged.size(); ++i)
        if (out[i]) folder_set.insert(folder_of(staged[i]->target));
    const std::vector<std::string_view> folders(folder_set.begin(), folder_set.end());
    for_each_index(
        folders.size(), 2, [&](std::size_t i) { sync_folder(fs::path(folders[i])); },
        kFlushThreads);
    return out;
}

void drop_staged_notes(std::vector<Result<StagedNote>>& staged) {
    for (auto& note : staged)
        if (note && note->has_temp()) {
            ::unlink(temp_of(*note).c_str());
            note->temp_tag[0] = '\0';
        }
}

Result<NoteWriteResult> create_note_exact(const fs::path& root, std::string_view rel,
                                          std::string_view contents, Clock& clock) {
    const fs::path target = TRY(resolve_vault_path(root, rel));
    const fs::path parent = TRY(checked_parent(target));
    TRY(check_name_fits(parent, target.filename().native()));
    if (name_taken(target)) return exists_error(rel);

    const fs::path temp = parent / fmt::format(".new.{}.tmp", random_uuid_v4());
    if (auto written = write_new_file(temp, contents); !written) {
        if (written.error().kind == ErrorKind::AlreadyExists) written.error().kind = ErrorKind::Io;
        return std::unexpected(std::move(written).error());
    }

    const int link_err = ::link(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    if (link_err == EEXIST) return exists_error(rel);
    if (link_err != 0) {
        // No hard links here (FAT, some shares): create the file in place, still never replacing.
        if (auto direct = write_new_file(target, contents); !direct) {
            if (direct.error().kind == ErrorKind::AlreadyExists) return exists_error(rel);
            return std::unexpected(std::move(direct).error());
        }
    }
    sync_folder(parent);
    return write_result(rel, contents, clock);
}

std::size_t note_lock_table_size() {
    LockTable& table = lock_table();
    std::lock_guard guard(table.mutex);
    return table.locks.size();
}

}  // namespace korvane::notes
