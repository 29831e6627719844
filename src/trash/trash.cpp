/*
 * Moves vault entries into the `.trash` folder and lists, restores and deletes them there. The
 * content of an entry is a payload named by id and name, while index.json beside it records where
 * the entry came from and when it was deleted. Listing brings the two into line: items without a
 * payload are dropped and payloads without an item get a new one. Move, restore, delete, empty and
 * purge hold one mutex from reading the index to writing it; list_trash takes no lock itself and
 * has to run under that mutex.
 */
#include "trash/trash.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"
#include "commands/dispatcher.hpp"
#include "history/history.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Tries before an unreadable index is set aside. The waits between them are 60, 120 and 180 ms, so
// a reader is held up for at most 360 ms of sleep.
constexpr int kReadAttempts = 4;
constexpr std::string_view kTrashName = ".trash";
// Kept in 128 bits like the timestamps it is added to, since nanoseconds since 1970 outgrow 64
// bits in the year 2262.
constexpr __int128 kNanosPerDay = static_cast<__int128>(86'400) * 1'000'000'000;

// Not recursive: code that already holds it must call list_trash, because list_trash_locked would
// deadlock.
std::mutex trash_lock;

// Trimmed, without "/" at either end, "\" read as "/" (in that order).
std::string normalize_rel(std::string_view text) {
    // Both move_to_trash and find_trash_item pass a rel through here, so an entry deleted as
    // "/a/b.md" is found again as "a/b.md".
    std::string s(unicode::trim(text));
    const auto start = s.find_first_not_of('/');
    if (start == std::string::npos) return {};
    s = s.substr(start, s.find_last_not_of('/') - start + 1);
    std::ranges::replace(s, '\\', '/');
    return s;
}

// A payload is "{id}_{name}" directly in `.trash`; anything that could make it a path of its
// own is refused.
bool is_safe_part(std::string_view part) {
    // The explicit length of 3 makes the null byte one of the characters searched for; without it
    // the view would end in front of that byte.
    return part != "." && part != ".." &&
           part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Both parts become a file name in trash_payload_path, and they can come from index.json, which
// may hold any text.
bool is_safe_item(const TrashItem& item) {
    return is_safe_part(item.id) && is_safe_part(item.name);
}

// Checks only the layout of 8-4-4-4-12 hex digits, in either case, and not the version bits.
bool is_uuid_form(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Looks at the entry itself, so a link counts as present even when its target is gone. Any error
// reads as absent.
std::optional<struct stat> lstat_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Follows links, so a link without a target reads as absent.
std::optional<struct stat> stat_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// The preview of a note file, when it reads as UTF-8 text. Links are not read through.
std::optional<std::string> file_preview(const fs::path& path) {
    // A file that cannot be read or is not text simply has no preview; the delete or listing
    // around it goes on.
    auto bytes = read_whole_file(path, false);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return trash_preview(*bytes);
}

bool within(const fs::path& path, const fs::path& root) {
    // Compares whole path components, so "/vault2/a" is not within "/vault", though it starts with
    // the same text. The root counts as within itself.
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// The absolute path of `rel` inside the vault, which need not exist. The folders on the way
// are resolved with links followed and must stay inside the vault; the last component is
// kept as it is, so an entry that is a link is handled as the link itself.
Result<fs::path> resolve_in_vault(const fs::path& vault_root, std::string_view rel_text) {
    // Backslashes are turned first, so the checks below see the same separators as the path
    // parser.
    std::string rel(rel_text);
    std::ranges::replace(rel, '\\', '/');
    // Stands before the control character test, which would also catch the null byte but report it
    // as an invalid name.
    if (rel.find('\0') != std::string::npos)
        return fail(ErrorKind::OutsideVault, "Null bytes not permitted");
    if (std::ranges::any_of(
            rel, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return fail(ErrorKind::InvalidName, "Path contains control characters");
    // "C:/x" is an ordinary relative path on a POSIX system, so the later test for absolute paths
    // would let it through.
    if (rel.size() >= 2 && std::isalpha(static_cast<unsigned char>(rel[0])) && rel[1] == ':')
        return fail(ErrorKind::OutsideVault, "Drive prefix not permitted");
    std::error_code ec;
    const fs::path root = fs::canonical(vault_root, ec);
    if (ec) return fail(ErrorKind::OutsideVault, "Path could not be verified");

    fs::path relative(rel);
    // An absolute path is accepted when its spelling lies below the canonical root, and is then
    // handled like a relative one. One that is spelled through a link to the vault is refused.
    if (relative.is_absolute()) {
        const fs::path plain = relative.lexically_normal();
        if (!within(plain, root))
            return fail(ErrorKind::OutsideVault, "Path resolves outside the vault");
        relative = plain.lexically_relative(root);
    }
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        const std::string s = part.string();
        // Empty parts come from a slash at the end, so "a/b/" names the same entry as "a/b".
        if (s.empty() || s == "." || s == "/") continue;
        if (s == "..")
            return fail(ErrorKind::OutsideVault, "Parent directory '..' segments not permitted");
        TRY(validate_path_component(s));
        parts.push_back(s);
    }

    fs::path current = root;
    // Turns false at the first folder that does not exist. Nothing below it can be a link, so the
    // remaining parts are only appended.
    bool existing = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        fs::path next = current / parts[i];
        // Each existing folder is made canonical before the next part is added, so a link leading
        // out of the vault is caught at its own step. The test on `i + 1` leaves the last part
        // unresolved.
        if (existing && i + 1 < parts.size() && lstat_of(next)) {
            next = fs::canonical(next, ec);
            if (ec) return fail(ErrorKind::OutsideVault, "Path could not be verified");
            if (!within(next, root))
                return fail(ErrorKind::OutsideVault, "Path resolves outside the vault");
        } else {
            existing = false;
        }
        current = std::move(next);
    }
    // With no parts left, as for ".", this is the root itself, so callers that move or restore
    // compare the result with it.
    return current;
}

Result<TrashIndex> parse_index(std::string_view bytes) {
    if (auto bad = find_utf8_error(bytes)) return fail(ErrorKind::Io, utf8_error_text(*bad));
    auto index = json::read_text<TrashIndex>(bytes);
    if (!index) return fail(ErrorKind::Io, index.error().text());
    // Items whose id or name could lead out of `.trash` are dropped on reading, before the callers
    // build paths from them.
    std::erase_if(index->items, [](const TrashItem& item) { return !is_safe_item(item); });
    return std::move(*index);
}

std::unexpected<CoreError> unremovable(const TrashItem& item, int err) {
    return fail(ErrorKind::Io,
                fmt::format("Failed to delete {}: {}", item.name, os_error_text(err)));
}

}  // namespace

// Only joins the path. Restore and delete call it after vault_own_folder has accepted the folder,
// directly or through read_trash_index.
fs::path trash_dir(const fs::path& vault_root) {
    return vault_root / ".trash";
}

// A missing index and one that was set aside both read as empty. An error means that the folder
// was refused or that the bad file is still in place, so a caller must not write a new index then.
Result<TrashIndex> read_trash_index(const fs::path& vault_root) {
    const fs::path trash = TRY(vault_own_folder(vault_root, kTrashName));
    const fs::path path = trash / "index.json";
    std::expected<std::string, int> bytes;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        // A link is never read through; it is set aside below like any unreadable index.
        bytes = read_whole_file(path, false);
        if (!bytes && bytes.error() == ELOOP) break;
        // Success and a missing file are final; any other error may pass, so it is tried again.
        if (bytes || bytes.error() == ENOENT) break;
        if (attempt < kReadAttempts) sleep_for(system_clock(), 60ms * attempt);
    }
    if (!bytes && bytes.error() == ENOENT) return TrashIndex{};
    if (bytes) {
        // An index that does not parse is not read again but falls through to being set aside.
        if (auto index = parse_index(*bytes)) return std::move(*index);
    }
    // Unreadable or unparseable: keep the file under another name before anything can write a
    // new index over it and lose the places and times it records.
    const fs::path aside = trash / fmt::format("index.corrupt.{}.json", random_uuid_v4());
    // ENOENT means the file has vanished in the meantime, so there is nothing left to keep. The
    // random id in the new name keeps it apart from files set aside earlier.
    if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
        return fail(ErrorKind::Io, fmt::format("Trash index cannot be read or set aside: {}",
                                               os_error_text(errno)));
    return TrashIndex{};
}

Status write_trash_index(const fs::path& vault_root, const TrashIndex& index) {
    const fs::path trash = TRY(ensure_vault_own_folder(vault_root, kTrashName));
    // The temporary file lies beside the index because a rename works only within one file system,
    // and its random name keeps two writers from sharing it.
    const fs::path temp = trash / fmt::format(".index-{}.tmp", random_uuid_v4());
    return write_file_replacing(temp, trash / "index.json", json::to_indented(index));
}

// A matching id wins over any matching path, so the ids are gone through completely first. Several
// items can share a path when it was deleted more than once, and then the latest one is meant.
std::optional<std::size_t> find_trash_item(const std::vector<TrashItem>& items,
                                           std::string_view id_or_rel) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == id_or_rel) return i;
    }
    const std::string rel = normalize_rel(id_or_rel);
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].original_rel != rel) continue;
        // The times are compared as text. On equal times the item further down the list is taken.
        if (!found || items[i].deleted_at >= items[*found].deleted_at) found = i;
    }
    return found;
}

// The id in front keeps entries with the same name apart.
fs::path trash_payload_path(const fs::path& trash, const TrashItem& item) {
    return trash / fmt::format("{}_{}", item.id, item.name);
}

bool trash_payload_exists(const fs::path& trash, const TrashItem& item) {
    return is_safe_item(item) && lstat_of(trash_payload_path(trash, item)).has_value();
}

Status remove_trash_payload(const fs::path& trash, const TrashItem& item) {
    // No path is built from such an item; it counts as having no payload.
    if (!is_safe_item(item)) return {};
    const fs::path path = trash_payload_path(trash, item);
    const auto st = lstat_of(path);
    // A payload that is already gone is a success, so a delete whose index write failed can be
    // repeated.
    if (!st) return {};
    if (S_ISDIR(st->st_mode)) {
        // remove_all removes links found inside as links, never what they point to.
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) return unremovable(item, ec.value());
        return {};
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unremovable(item, errno);
    return {};
}

std::string trash_preview(std::string_view text) {
    // Cuts by code points and not by bytes, so the end cannot fall inside a UTF-8 sequence.
    const std::u32string chars = utf8_to_u32_lossy(unicode::trim(text));
    std::string out = to_utf8(std::u32string_view(chars).substr(0, kTrashPreviewChars));
    if (chars.size() > kTrashPreviewChars) out += "…";
    return out;
}

std::string restored_name(std::string_view name, bool is_dir, std::uint32_t n) {
    // "a.tar.gz" becomes "a.tar (Restored 1).gz". Folders, names without an extension, dot files
    // such as ".env" and names ending in a dot get the suffix at the very end.
    const auto dot = name.rfind('.');
    if (is_dir || dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return fmt::format("{} (Restored {})", name, n);
    return fmt::format("{} (Restored {}).{}", name.substr(0, dot), n, name.substr(dot + 1));
}

std::vector<TrashItem> list_trash(const fs::path& vault_root, Clock& clock) {
    // There is no error to return here, so a refused or missing folder gives an empty list.
    const auto checked = vault_own_folder(vault_root, kTrashName);
    if (!checked) return {};
    const fs::path& trash = *checked;
    const auto dir = stat_of(trash);
    if (!dir || !S_ISDIR(dir->st_mode)) return {};
    auto read = read_trash_index(vault_root);
    // When the index could be neither read nor set aside, the list is still built from the
    // payloads, but it must not be written over the file that is in the way.
    const bool may_write = read.has_value();
    std::vector<TrashItem> items = read ? std::move(read->items) : std::vector<TrashItem>{};

    const std::size_t before = items.size();
    std::erase_if(items, [&](const TrashItem& item) { return !trash_payload_exists(trash, item); });
    bool changed = items.size() != before;

    std::error_code ec;
    fs::directory_iterator it(trash, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A payload name has 36 characters of id, a "_" and at least one more character, hence
        // more than 37 bytes. index.json, its temporary files and the ones set aside do not fit
        // this form and are passed over.
        const std::string file = it->path().filename().native();
        // A name that is not UTF-8 could not be found again through its item.
        if (file.size() <= 37 || file[36] != '_' || !is_valid_utf8(file)) continue;
        const std::string id = file.substr(0, 36);
        TrashItem item{id, file.substr(37), {}, {}, 0, false, std::nullopt};
        if (!is_uuid_form(id) || !is_safe_item(item)) continue;
        if (std::ranges::any_of(items, [&](const TrashItem& known) { return known.id == id; }))
            continue;
        const auto st = lstat_of(it->path());
        if (!st) continue;
        // The original place is not recorded in the payload, so a restore puts the entry at the
        // top of the vault under its own name. Its age for purging counts from now, when it was
        // found.
        item.original_rel = item.name;
        item.deleted_at = format_rfc3339(clock.now());
        item.is_dir = S_ISDIR(st->st_mode);
        item.size = item.is_dir ? 0 : static_cast<std::uint64_t>(st->st_size);
        if (!item.is_dir && is_note_file_name(item.name)) item.preview = file_preview(it->path());
        items.push_back(std::move(item));
        changed = true;
    }

    // Newest first. Comparing the text gives the order in time for times written in one format and
    // offset.
    std::ranges::stable_sort(
        items, [](const TrashItem& a, const TrashItem& b) { return a.deleted_at > b.deleted_at; });
    // A failed write does not matter to the caller: the list is already complete, and the next
    // listing finds the same differences again.
    if (changed && may_write) (void)write_trash_index(vault_root, TrashIndex{items});
    return items;
}

std::vector<TrashItem> list_trash_locked(const fs::path& vault_root, Clock& clock) {
    std::lock_guard guard(trash_lock);
    return list_trash(vault_root, clock);
}

Result<TrashItem> move_to_trash(const fs::path& vault_root, std::string_view rel, Clock& clock) {
    std::lock_guard guard(trash_lock);
    const std::string trimmed(unicode::trim(rel));
    if (trimmed.empty() || trimmed == "." || trimmed == "/" || trimmed == "\\")
        return fail(ErrorKind::InvalidName, "Cannot delete vault root");
    const fs::path source = TRY(resolve_in_vault(vault_root, rel));
    std::error_code ec;
    // Catches spellings the text test above does not know, such as "./.", which resolves to the
    // root.
    if (source == fs::canonical(vault_root, ec))
        return fail(ErrorKind::InvalidName, "Cannot delete vault root");
    // Follows links, so kind and size are those of the target although the link itself is moved. A
    // link without a target is reported as not found.
    const auto st = stat_of(source);
    if (!st) return fail(ErrorKind::NotFound, fmt::format("Item not found: {}", rel));

    const fs::path trash = TRY(ensure_vault_own_folder(vault_root, kTrashName));
    // Read before moving: an index that can be neither read nor set aside stops the delete
    // while the entry is still in place.
    TrashIndex index = TRY(read_trash_index(vault_root));

    TrashItem item;
    item.is_dir = S_ISDIR(st->st_mode);
    item.name = source.filename().string();
    if (item.name.empty()) item.name = "item";
    item.size = item.is_dir ? 0 : static_cast<std::uint64_t>(st->st_size);
    if (!item.is_dir && is_note_file_name(item.name)) item.preview = file_preview(source);
    item.id = random_uuid_v4();

    const fs::path payload = trash_payload_path(trash, item);
    if (auto moved = move_by_hard_link(source, payload); !moved) {
        // The payload's name holds a fresh random id, so a clash there is no conflict over the
        // entry's own name and is reported as an Io error.
        if (moved.error().kind == ErrorKind::AlreadyExists) moved.error().kind = ErrorKind::Io;
        return std::unexpected(std::move(moved).error());
    }
    item.original_rel = normalize_rel(rel);
    item.deleted_at = format_rfc3339(clock.now());
    index.items.insert(index.items.begin(), item);
    // If this write fails, the payload is already in the trash under its id, and the next listing
    // takes it up with a new item.
    TRY(write_trash_index(vault_root, index));
    return item;
}

Result<std::string> restore_trash_item(const fs::path& vault_root, std::string_view id_or_rel,
                                       Clock& clock) {
    std::lock_guard guard(trash_lock);
    TRY(vault_own_folder(vault_root, kTrashName));
    (void)list_trash(vault_root, clock);
    // Read after the listing has saved its changes, so a payload it has just taken up can be
    // restored too.
    TrashIndex index = TRY(read_trash_index(vault_root));
    const auto pos = find_trash_item(index.items, id_or_rel);
    if (!pos) return fail(ErrorKind::NotFound, fmt::format("Trash item not found: {}", id_or_rel));
    // A copy, because the erase below would leave a reference pointing at another item.
    const TrashItem item = index.items[*pos];
    index.items.erase(index.items.begin() + static_cast<std::ptrdiff_t>(*pos));

    const fs::path trash = trash_dir(vault_root);
    // There is nothing to restore, so the index is saved without the item before the error is
    // returned.
    if (!trash_payload_exists(trash, item)) {
        (void)write_trash_index(vault_root, index);
        return fail(ErrorKind::NotFound, fmt::format("Trash file missing on disk: {}", item.name));
    }
    // The recorded path is checked like one from a caller, since it comes from a file that may
    // hold any text.
    const fs::path target = TRY(resolve_in_vault(vault_root, item.original_rel));
    std::error_code ec;
    const fs::path root = fs::canonical(vault_root, ec);
    if (ec || target == root)
        return fail(ErrorKind::OutsideVault, "Path resolves outside the vault");
    const fs::path folder = target.parent_path();

    // 0 stands for the original name; when that is taken, the numbering starts at 1.
    std::uint32_t n = lstat_of(target) ? 1 : 0;
    const fs::path payload = trash_payload_path(trash, item);
    fs::path destination;
    while (true) {
        destination = n == 0 ? target : folder / restored_name(item.name, item.is_dir, n);
        // Steps over names in use: with "a.md" and "a (Restored 1).md" present, `n` goes from 1 to
        // 2 and the entry becomes "a (Restored 2).md".
        while (lstat_of(destination))
            destination = folder / restored_name(item.name, item.is_dir, ++n);
        // The original folder may have been deleted since, so it is created again.
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return fail(io_error(ec));
        auto moved = move_by_hard_link(payload, destination);
        if (moved) break;
        if (moved.error().kind != ErrorKind::AlreadyExists) return fail(moved.error());
        // The name was taken between the check and the move, so the loop goes on with the next
        // number.
        ++n;
    }
    // Written only once the payload has left the trash. If it fails, the next listing drops the
    // item because its payload is gone.
    TRY(write_trash_index(vault_root, index));

    // The folder is canonical already; the entry itself may be a link, which is not followed.
    fs::path placed = fs::canonical(destination.parent_path(), ec);
    if (ec) placed = destination.parent_path();
    placed /= destination.filename();
    // The entry is in place by now, so a path that cannot be given relative to the root falls back
    // to the recorded one instead of an error.
    if (!within(placed, root) || placed == root) return item.original_rel;
    return placed.lexically_relative(root).generic_string();
}

Status delete_trash_item(const fs::path& vault_root, std::string_view id_or_rel) {
    std::lock_guard guard(trash_lock);
    TrashIndex index = TRY(read_trash_index(vault_root));
    const auto pos = find_trash_item(index.items, id_or_rel);
    // An unknown item counts as deleted already, so repeating the call succeeds.
    if (!pos) return {};
    // The payload goes first: if that fails, the item stays in the index and the delete can be
    // tried again.
    TRY(remove_trash_payload(trash_dir(vault_root), index.items[*pos]));
    index.items.erase(index.items.begin() + static_cast<std::ptrdiff_t>(*pos));
    return write_trash_index(vault_root, index);
}

Status empty_trash(const fs::path& vault_root) {
    std::lock_guard guard(trash_lock);
    const fs::path trash = TRY(vault_own_folder(vault_root, kTrashName));
    // The folder goes as a whole, which also clears set-aside indexes, leftover temporary files
    // and payloads without an item.
    if (lstat_of(trash)) {
        std::error_code ec;
        fs::remove_all(trash, ec);
        if (ec)
            return fail(ErrorKind::Io,
                        fmt::format("Failed to empty trash: {}", os_error_text(ec.value())));
        fs::create_directories(trash, ec);
        if (ec)
            return fail(ErrorKind::Io, fmt::format("Failed to recreate trash directory: {}",
                                                   os_error_text(ec.value())));
    }
    // Also runs when there was no trash folder, so an empty index is written in either case.
    return write_trash_index(vault_root, TrashIndex{});
}

std::size_t purge_trash(const fs::path& vault_root, std::chrono::nanoseconds max_age,
                        Clock& clock) {
    std::lock_guard guard(trash_lock);
    const auto checked = vault_own_folder(vault_root, kTrashName);
    if (!checked) return 0;
    const fs::path& trash = *checked;
    const auto dir = stat_of(trash);
    if (!dir || !S_ISDIR(dir->st_mode)) return 0;
    auto index = read_trash_index(vault_root);
    if (!index) return 0;

    const __int128 now = timestamp_nanos(clock.now());
    // Allows for a clock that is off by up to one day. A single time beyond that makes all ages
    // doubtful, so nothing is purged, not even the items with plausible times.
    const __int128 limit = now + kNanosPerDay;
    for (const TrashItem& item : index->items) {
        const auto at = rfc3339_nanos(item.deleted_at);
        if (at && *at > limit) {
            std::fputs(
                "[trash] Clock anomaly detected: item deleted_at is > 1 day in the future. "
                "Skipping purge.\n",
                stderr);
            return 0;
        }
    }
    // An item is purged only when it is older than `max_age`: with 30 days, one deleted exactly 30
    // days ago equals the cutoff and stays.
    const __int128 cutoff = now - max_age.count();
    std::size_t removed = 0;
    std::erase_if(index->items, [&](const TrashItem& item) {
        const auto at = rfc3339_nanos(item.deleted_at);
        // An item whose time cannot be parsed has no known age and is kept.
        if (!at || *at >= cutoff) return false;
        // A payload that is still there keeps its item, so it is tried again next time.
        if (!remove_trash_payload(trash, item)) return false;
        ++removed;
        return true;
    });
    // A failed write is ignored, since the next listing drops the items whose payloads are gone.
    if (removed > 0) (void)write_trash_index(vault_root, *index);
    return removed;
}

std::vector<Command> trash_commands() {
    return {
        // Without a vault the list is empty rather than an error.
        command<NoArgs>({.name = "trash_list", .needs_vault = false, .blocking = true},
                        [](const CommandInput<NoArgs>& in) -> Result<std::string> {
                            if (!in.root) return std::string("[]");
                            // Reports a refused trash folder as an error, which list_trash would
                            // turn into an empty list.
                            TRY(vault_own_folder(*in.root, kTrashName));
                            return json::to_string(
                                list_trash_locked(*in.root, in.services.clock_or_system()));
                        }),
        command<TrashIdArgs>({.name = "trash_restore", .blocking = true},
                             [](const CommandInput<TrashIdArgs>& in) -> Result<std::string> {
                                 const fs::path& root = in.vault_root();
                                 std::string restored = TRY(restore_trash_item(
                                     root, in.args.id_or_rel, in.services.clock_or_system()));
                                 // Records the path the entry really got, which differs from the
                                 // original one when it was renamed. The restore is done by now,
                                 // so a path that does not resolve only skips the record.
                                 if (auto path = resolve_in_vault(root, restored))
                                     in.services.record_write(*path);
                                 return json::to_string(restored);
                             }),
        command<TrashIdArgs>({.name = "trash_delete_permanently", .blocking = true},
                             [](const CommandInput<TrashIdArgs>& in) -> Result<std::string> {
                                 TRY(delete_trash_item(in.vault_root(), in.args.id_or_rel));
                                 // Replies are JSON text, so a command with nothing to tell
                                 // answers null.
                                 return std::string("null");
                             }),
        command<NoArgs>({.name = "trash_empty", .blocking = true},
                        [](const CommandInput<NoArgs>& in) -> Result<std::string> {
                            TRY(empty_trash(in.vault_root()));
                            return std::string("null");
                        }),
    };
}

}  // namespace korvane
