#include "notes/read_write.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/digest.hpp"
#include "base/fs/fsutil.hpp"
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
    std::map<fs::path, std::shared_ptr<std::mutex>> locks;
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
    auto& slot = table.locks[key];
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
// exists, so only the root needs canonicalising.
Status refuse_folder_target(const fs::path& root, const fs::path& target, std::string_view rel) {
    if (same_components(root, target) ||
        same_components(canonicalize_plain(root), fs::path(strip_verbatim_prefix(target))))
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

std::unexpected<CoreError> exists_error(std::string_view rel) {
    return fail(ErrorKind::AlreadyExists, fmt::format("'{}' already exists", rel));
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

    auto bytes = read_whole_file(path);
    if (!bytes) return fail(ErrorKind::Io, os_error_text(bytes.error()));
    if (const auto bad = find_utf8_error(*bytes))
        return fail(ErrorKind::Encoding,
                    fmt::format("File is not valid UTF-8: {}", utf8_error_text(*bad)));

    NoteReadResult result;
    result.rel = forward_slashes(reply_rel);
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
    TRY(refuse_folder_target(root, target, rel));

    const std::shared_ptr<std::mutex> lock = lock_for(target);
    std::lock_guard held(*lock);
    if (base_hash) {
        auto current = read_whole_file(target);
        if (!current) {
            if (current.error() == ENOENT)
                return fail(ErrorKind::NotFound, fmt::format("{} was deleted on disk", rel));
            return fail(ErrorKind::Io, os_error_text(current.error()));
        }
        if (content_hash(*current) != *base_hash)
            return fail(ErrorKind::Modified, fmt::format("{} changed on disk", rel));
    }
    auto result = write_resolved(target, rel, contents, clock);
    if (result && written) *written = target;
    return result;
}

std::vector<Result<NoteWriteResult>> write_notes_checked(const fs::path& root,
                                                         const std::vector<CheckedWrite>& writes,
                                                         Clock& clock) {
    std::vector<Result<NoteWriteResult>> out(writes.size(), NoteWriteResult{});
    std::vector<fs::path> targets(writes.size()), temps(writes.size());
    // First every new content into a temporary file beside its note, not yet flushed.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        auto staged = [&]() -> Status {
            targets[i] = TRY(resolve_vault_path(root, writes[i].rel));
            TRY(refuse_folder_target(root, targets[i], writes[i].rel));
            TRY(check_name_fits(TRY(checked_parent(targets[i])), targets[i].filename().native()));
            const fs::path temp = temp_path_beside(targets[i], "note");
            TRY(write_new_file(temp, writes[i].contents, Durability::Unflushed));
            temps[i] = temp;
            return {};
        }();
        if (!staged) out[i] = std::unexpected(staged.error());
    }
    // One flush puts all of them on the disk before any rename can make one visible.
    if (const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        const int flushed = ::syncfs(fd);
        const int err = flushed == 0 ? 0 : errno;
        ::close(fd);
        if (flushed != 0)
            for (std::size_t i = 0; i < writes.size(); ++i)
                if (!temps[i].empty()) {
                    ::unlink(temps[i].c_str());
                    temps[i].clear();
                    out[i] = fail(io_error(err));
                }
    }
    std::set<fs::path> folders;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (temps[i].empty()) continue;
        const std::shared_ptr<std::mutex> lock = lock_for(targets[i]);
        std::lock_guard held(*lock);
        auto current = read_whole_file(targets[i]);
        if (!current) {
            out[i] = current.error() == ENOENT
                         ? fail(ErrorKind::NotFound,
                                fmt::format("{} was deleted on disk", writes[i].rel))
                         : fail(ErrorKind::Io, os_error_text(current.error()));
        } else if (content_hash(*current) != writes[i].base_hash) {
            out[i] = fail(ErrorKind::Modified, fmt::format("{} changed on disk", writes[i].rel));
        } else if (auto replaced = fs_replace(temps[i], targets[i]); !replaced) {
            out[i] = std::unexpected(replaced.error());
        } else {
            folders.insert(targets[i].parent_path());
            out[i] = write_result(writes[i].rel, writes[i].contents, clock);
            continue;
        }
        ::unlink(temps[i].c_str());
    }
    for (const fs::path& folder : folders) sync_folder(folder);
    return out;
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
