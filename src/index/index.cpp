#include "index/index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <variant>

#include "base/fs/names.hpp"
#include "base/parallel.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "index/mentions.hpp"
#include "index/open_folder.hpp"
#include "index/search.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/paths.hpp"
#include "os/allocator.hpp"

namespace korvane {
namespace {

std::string slashes(std::string_view rel) {
    std::string out(rel);
    std::ranges::replace(out, '\\', '/');
    return out;
}

bool is_existing_dir(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

CoreError missing_vault() {
    return CoreError{ErrorKind::NotFound, "Vault directory does not exist", 0};
}

// The walk enters only folders that are inside the root and not hidden, so an entry is hidden
// exactly when is_hidden_vault_path finds its own new component hidden: a leading ".", or
// "attachments" in any ASCII case directly in the root.
bool is_hidden_entry(std::string_view name, bool in_root) {
    return name.front() == '.' || (in_root && ascii_iequals(name, "attachments"));
}

struct FileStamp {
    std::int64_t updated_ms = 0;
    std::uint64_t size = 0;
};

FileStamp stamp_of(const struct stat& st) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec >= 0)
        stamp.updated_ms =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return stamp;
}

// A folder the walk lists: its notes and sub-folders as the folder read gave them, the
// sub-folders by their place in the walk's list of folders.
struct ListedFolder {
    std::string path;
    std::string rel_prefix;  // "" for the root, else the folder's rel and "/"
    std::vector<std::variant<VaultNote, std::size_t>> items;
    // Kept for the index only: each note's stamp (by item; none yet at the first build), and the
    // items' places in the order of their rels and in listing order.
    std::vector<std::optional<FileStamp>> stamps;
    std::vector<std::uint32_t> by_rel;
    std::vector<std::uint32_t> by_listing;
    // False when a name had to be changed to become part of a rel (invalid UTF-8, a backslash):
    // then rels may repeat or hold a "/" of their own, and the orders above prove nothing.
    bool names_kept = true;
    // False when two sub-folders have the same listing key: their notes then interleave in
    // listing order, which no order of the folder's items gives.
    bool listing_kept = true;
};

// Sorts the item places of `folder` into its two orders; `names` are the names that order the
// items, a sub-folder's with its "/". Below one folder, the rels of two items and of all that
// they hold differ first where those names differ, so going depth first through folders
// sorted this way gives the order of all rels. The same holds for listing keys, since a rel's
// key is its folders' and name's keys joined by "/" (lowering looks at no character across a
// "/"), unless two sub-folders have the same key: `listing_kept` tells.
void order_items(ListedFolder& folder, const std::vector<std::string>& names) {
    const std::size_t count = folder.items.size();
    std::vector<std::string> keys(count);
    for (std::size_t i = 0; i < count; ++i) keys[i] = index_sort_key(names[i]);
    folder.by_rel.resize(count);
    for (std::size_t i = 0; i < count; ++i) folder.by_rel[i] = static_cast<std::uint32_t>(i);
    folder.by_listing = folder.by_rel;
    std::ranges::sort(folder.by_rel,
                      [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    std::ranges::sort(folder.by_listing, [&](std::uint32_t a, std::uint32_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return names[a] < names[b];
    });
    // Items of the same key lie side by side; a note's key never equals a folder's, which ends
    // in "/".
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t a = folder.by_listing[i - 1], b = folder.by_listing[i];
        if (keys[a] == keys[b] && keys[a].ends_with('/')) folder.listing_kept = false;
    }
}

// What a walk lists for: the notes alone; the index, with each note's stamp; or the index's
// first build, which has no record to compare a stamp with and takes each note's stamp from the
// open file as it reads it, saving a look-up of every name in the walk.
enum class WalkFor : std::uint8_t { notes, index, first_index };

// Makes `path` the path of the item `name` of the folder at `folder_path`, in the buffer it has.
void set_item_path(std::string& path, std::string_view folder_path, std::string_view name) {
    path.assign(folder_path);
    if (!path.ends_with('/')) path += '/';
    path += name;
}

// Lists one folder into `folder`; the sub-folders it holds come back in `subfolders`, their
// items already in place with a placeholder index. For the index, the item orders are worked
// out and each note's stamp is taken from the open folder, unless it is the first build.
void list_folder(ListedFolder& folder,
                 std::vector<std::pair<std::size_t, ListedFolder>>& subfolders, WalkFor what) {
    const bool for_index = what != WalkFor::notes;
    DIR* handle = ::opendir(folder.path.c_str());
    if (handle == nullptr) return;
    const int fd = ::dirfd(handle);
    const bool in_root = folder.rel_prefix.empty();
    std::string lossy;
    std::vector<std::string> order_names;  // for the index: see order_items
    while (const dirent* item = ::readdir(handle)) {
        const std::string_view raw = item->d_name;
        if (raw == "." || raw == ".." || is_hidden_entry(raw, in_root)) continue;
        unsigned char type = item->d_type;
        if (type != DT_DIR && type != DT_UNKNOWN && !(type == DT_REG && is_note_file_name(raw)))
            continue;
        struct stat st {};
        bool have_stat = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            have_stat = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        std::string_view name = raw;
        if (!is_valid_utf8(raw) || raw.find('\\') != std::string_view::npos) {
            lossy = slashes(utf8_lossy(raw));
            name = lossy;
            folder.names_kept = false;
        }
        std::string rel = folder.rel_prefix;
        rel += name;
        // The index's readers open a note by its folder's path and its name: the note keeps a
        // path of its own only where its name was changed on the way to a rel.
        std::string path;
        if (type == DT_DIR || !for_index || name.data() != raw.data())
            set_item_path(path, folder.path, raw);
        if (type == DT_DIR) {
            rel += '/';
            if (for_index) order_names.push_back(std::string(name) + '/');
            subfolders.emplace_back(folder.items.size(),
                                    ListedFolder{std::move(path), std::move(rel), {}});
            folder.items.emplace_back(std::size_t{0});
            if (for_index) folder.stamps.emplace_back();
        } else if (type == DT_REG && is_note_file_name(raw)) {
            if (for_index) {
                order_names.emplace_back(name);
                if (have_stat || (what == WalkFor::index &&
                                  ::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0))
                    folder.stamps.emplace_back(stamp_of(st));
                else
                    folder.stamps.emplace_back();
            }
            folder.items.emplace_back(
                VaultNote{std::move(path), std::move(rel), std::string(name)});
        }
    }
    ::closedir(handle);
    if (for_index) order_items(folder, order_names);
}

// What the index's walk found: the notes in the walk's order with each note's stamp, and the
// notes (by their place in `notes`) in the order of their rels and in listing order. The
// notes stay where the walk listed them, in `folders`.
struct IndexWalk {
    std::deque<ListedFolder> folders;
    std::vector<VaultNote*> notes;
    std::vector<const ListedFolder*> note_folders;  // the folder of each note
    std::vector<const std::optional<FileStamp>*> stamps;
    std::vector<std::uint32_t> by_rel;
    std::vector<std::uint32_t> by_listing;
    bool names_kept = true;
    bool listing_kept = true;  // by_listing is the listing order: see order_items
};

// Folders are listed by a pool that grows, up to the cores the process may run on, while folders
// wait.
class FolderWalk {
  public:
    FolderWalk(const fs::path& root, WalkFor what) : what_(what) {
        folders_.push_back(ListedFolder{root.native(), std::string(), {}});
        queue_.push_back(0);
    }

    std::vector<VaultNote> run() {
        list_all();
        std::vector<VaultNote> notes;
        flatten(0, notes);
        return notes;
    }

    IndexWalk run_for_index() {
        list_all();
        IndexWalk walk;
        std::size_t count = 0;
        for (const ListedFolder& folder : folders_) {
            count += folder.items.size();
            walk.names_kept &= folder.names_kept;
            walk.listing_kept &= folder.listing_kept;
        }
        walk.notes.reserve(count);
        walk.note_folders.reserve(count);
        walk.stamps.reserve(count);
        walk.by_rel.reserve(count);
        walk.by_listing.reserve(count);
        // Each folder's notes get their places in `notes`, item by item.
        std::vector<std::vector<std::uint32_t>> places(folders_.size());
        flatten_for_index(0, walk, places);
        order(0, &ListedFolder::by_rel, places, walk.by_rel);
        order(0, &ListedFolder::by_listing, places, walk.by_listing);
        walk.folders = std::move(folders_);  // the notes stay where they are
        return walk;
    }

  private:
    void list_all() {
        work();
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            threads = std::move(threads_);
        }
        threads.clear();  // joins
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (busy_ == 0) return;
                idle_.wait(lock);
                continue;
            }
            const std::size_t index = queue_.back();
            queue_.pop_back();
            ListedFolder* folder = &folders_[index];  // stays valid while the deque grows
            ++busy_;
            lock.unlock();
            std::vector<std::pair<std::size_t, ListedFolder>> subfolders;
            os::advise_large_pages_for_thread_heap();
            list_folder(*folder, subfolders, what_);
            lock.lock();
            --busy_;
            // Pushed in reverse, so that the next folder taken is the first one listed.
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
                folder->items[it->first] = folders_.size();
                folders_.push_back(std::move(it->second));
                queue_.push_back(folders_.size() - 1);
            }
            if (queue_.size() > 1 && threads_.size() + 1 < max_threads_)
                threads_.emplace_back([this] { work(); });
            if (!queue_.empty() || busy_ == 0) idle_.notify_all();
        }
    }

    void flatten(std::size_t index, std::vector<VaultNote>& out) {
        for (auto& item : folders_[index].items) {
            if (auto* note = std::get_if<VaultNote>(&item))
                out.push_back(std::move(*note));
            else
                flatten(std::get<std::size_t>(item), out);
        }
    }

    void flatten_for_index(std::size_t index, IndexWalk& walk,
                           std::vector<std::vector<std::uint32_t>>& places) {
        ListedFolder& folder = folders_[index];
        places[index].resize(folder.items.size());
        for (std::size_t i = 0; i < folder.items.size(); ++i) {
            if (auto* note = std::get_if<VaultNote>(&folder.items[i])) {
                places[index][i] = static_cast<std::uint32_t>(walk.notes.size());
                walk.notes.push_back(note);
                walk.note_folders.push_back(&folder);
                walk.stamps.push_back(&folder.stamps[i]);
            } else {
                flatten_for_index(std::get<std::size_t>(folder.items[i]), walk, places);
            }
        }
    }

    void order(std::size_t index, std::vector<std::uint32_t> ListedFolder::*items,
               const std::vector<std::vector<std::uint32_t>>& places,
               std::vector<std::uint32_t>& out) {
        const ListedFolder& folder = folders_[index];
        for (const std::uint32_t i : folder.*items) {
            if (const auto* sub = std::get_if<std::size_t>(&folder.items[i]))
                order(*sub, items, places, out);
            else
                out.push_back(places[index][i]);
        }
    }

    const WalkFor what_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<ListedFolder> folders_;
    std::vector<std::size_t> queue_;
    std::size_t busy_ = 0;
    std::vector<std::jthread> threads_;
    const std::size_t max_threads_ = usable_cores();
};

std::optional<FileStamp> stat_stamp(const char* path, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return std::nullopt;
    return stamp_of(st);
}

// The whole open file into `out`, read without looking at its size first, and given up as too
// large once more than `max_bytes` came. The buffer's room is kept and never filled with zeros.
// With the `known` size of the file (its stamp), a read that brings it to that size and falls
// short of the room asked for ends it, without the read that would find the end.
NoteRead read_open_note(int fd, std::string& out, std::uint64_t max_bytes,
                        std::optional<std::uint64_t> known = std::nullopt) {
    out.clear();
    std::size_t room = std::max<std::size_t>(out.capacity(), 16384);
    if (known && *known < max_bytes && *known >= room) room = static_cast<std::size_t>(*known) + 1;
    std::size_t size = 0;
    NoteRead result = NoteRead::text;
    bool size_checked = false;
    for (;;) {
        if (size == room) {
            // A note longer than the buffer is rare; its size tells whether to go on at all.
            struct stat st {};
            if (!size_checked && ::fstat(fd, &st) == 0 &&
                static_cast<std::uint64_t>(st.st_size) > max_bytes) {
                result = NoteRead::too_large;
                break;
            }
            size_checked = true;
            room *= 2;
        }
        ssize_t n = 0;
        out.resize_and_overwrite(room, [&](char* data, std::size_t) {
            n = ::read(fd, data + size, room - size);
            return size + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
        if (n < 0) {
            if (errno == EINTR) continue;
            result = NoteRead::unreadable;
            break;
        }
        if (n == 0) break;
        const std::size_t asked = room - size;
        size += static_cast<std::size_t>(n);
        if (size > max_bytes) {
            result = NoteRead::too_large;
            break;
        }
        if (known && size == *known && static_cast<std::size_t>(n) < asked) break;
    }
    if (result != NoteRead::text) out.clear();
    return result;
}

// Opens the note `name` at `at` for reading. Reading a note into the index is not the user
// reading it: without O_NOATIME the first open of a day writes every note's inode (and later
// the disk). Only the file's owner may ask for that; once refused, `noatime` is cleared and the
// open made as usual.
int open_for_index(int at, const char* name, bool& noatime) {
    if (noatime) {
        const int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC | O_NOATIME);
        if (fd >= 0 || errno != EPERM) return fd;
        noatime = false;
    }
    return ::openat(at, name, O_RDONLY | O_CLOEXEC);
}

// The note `name` at the open folder `at` into `text`, empty above the size limit; false when it
// cannot be read as UTF-8. A `stamp` not known yet is taken from the open file. `noatime` is
// open_for_index's, kept by the caller across its notes. `nfc_quick` tells whether the text
// passes the NFC quick check, found in the same pass as its UTF-8 check.
bool read_indexed_text(int at, const char* name, std::optional<FileStamp>& stamp, std::string& text,
                       bool& noatime, bool& nfc_quick) {
    text.clear();
    nfc_quick = true;
    if (stamp && stamp->size > MAX_INDEXED_NOTE_BYTES) return true;
    const int fd = open_for_index(at, name, noatime);
    if (fd < 0) {
        // A note above the size limit is indexed from an empty text, readable or not.
        struct stat st {};
        if (stamp || ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        stamp = stamp_of(st);
        return stamp->size > MAX_INDEXED_NOTE_BYTES;
    }
    bool ok = true;
    if (!stamp) {
        struct stat st {};
        ok = ::fstat(fd, &st) == 0;
        if (ok) stamp = stamp_of(st);
    }
    if (ok && stamp->size <= MAX_INDEXED_NOTE_BYTES) {
        ok = read_open_note(fd, text, std::numeric_limits<std::uint64_t>::max(), stamp->size) ==
             NoteRead::text;
        if (ok) {
            const unicode::Utf8Checks checks = unicode::check_utf8_and_nfc(text);
            ok = checks.valid;
            nfc_quick = checks.nfc_quick;
        }
    }
    ::close(fd);
    return ok;
}

bool read_indexed_text(const char* path, std::uint64_t size, std::string& text, bool& nfc_quick) {
    std::optional<FileStamp> stamp = FileStamp{0, size};
    bool noatime = true;
    return read_indexed_text(AT_FDCWD, path, stamp, text, noatime, nfc_quick);
}

void append_removal(VaultIndex& index, std::string rel) {
    index.removal_log.push_back({index.version, std::move(rel)});
    while (index.removal_log.size() > MAX_REMOVAL_LOG) {
        index.log_floor = index.removal_log.front().version + 1;
        index.removal_log.pop_front();
    }
}

void put_entry(VaultIndex& index, IndexEntry entry) {
    IndexedNote& note = index.entries[entry.rel];
    note.entry = std::move(entry);
    note.changed_at = index.version;
    note.seen = index.walk_epoch;
}

// A record of the index outside any map, ready to be linked into one.
using NoteNode = decltype(VaultIndex::entries)::node_type;

// The record of `entry`, made where the note was read so that linking it in costs little.
NoteNode note_node(IndexEntry entry, std::uint64_t version, std::uint64_t epoch) {
    decltype(VaultIndex::entries) one;
    const auto it = one.try_emplace(entry.rel).first;
    IndexedNote& note = it->second;
    note.entry = std::move(entry);
    note.changed_at = version;
    note.seen = epoch;
    return one.extract(it);
}

// A note with its listing key, made while notes are put in order rather than kept with every
// note of the index.
struct Keyed {
    std::string key;
    const IndexedNote* note;
};

Keyed keyed(const IndexedNote* note) {
    return {index_sort_key(note->entry.rel), note};
}

bool listing_less(const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.note->entry.rel < b.note->entry.rel;
}

std::vector<const IndexEntry*> entries_of(const std::vector<const IndexedNote*>& notes) {
    std::vector<const IndexEntry*> out;
    out.reserve(notes.size());
    for (const IndexedNote* note : notes) out.push_back(&note->entry);
    return out;
}

// True when every note comes strictly before the next in listing order, checked on threads.
bool is_listing_order(const std::vector<const IndexedNote*>& notes) {
    constexpr std::size_t kSpan = 512;
    if (notes.size() < 2) return true;
    const std::size_t pairs = notes.size() - 1;
    std::atomic<bool> ordered{true};
    run_in_parallel((pairs + kSpan - 1) / kSpan, [&](std::size_t span) {
        const std::size_t last = std::min(pairs, (span + 1) * kSpan);
        // Each note's key is made once, and compared with the one before and after it.
        Keyed before = keyed(notes[span * kSpan]);
        for (std::size_t i = span * kSpan; i < last && ordered.load(std::memory_order_relaxed);
             ++i) {
            Keyed after = keyed(notes[i + 1]);
            if (!listing_less(before, after)) ordered = false;
            before = std::move(after);
        }
    });
    return ordered;
}

std::vector<const IndexEntry*> listing(const std::vector<const IndexedNote*>& notes) {
    std::vector<Keyed> keys;
    keys.reserve(notes.size());
    for (const IndexedNote* note : notes) keys.push_back(keyed(note));
    std::ranges::sort(keys, listing_less);
    std::vector<const IndexEntry*> out;
    out.reserve(keys.size());
    for (const Keyed& k : keys) out.push_back(&k.note->entry);
    return out;
}

std::vector<const IndexEntry*> all_entries(const VaultIndex& index) {
    std::vector<const IndexedNote*> notes;
    notes.reserve(index.entries.size());
    for (const auto& [rel, note] : index.entries) notes.push_back(&note);
    return listing(notes);
}

// True when `s` equals `prefix` or begins with `prefix` followed by "/".
bool is_same_or_below(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix) && (s.size() == prefix.size() || s[prefix.size()] == '/');
}

// A little more than the JSON of `entries` takes, so that a reply is written into one buffer.
// A large reply that grew by doubling would leave its earlier buffers as free memory in the
// middle of the heap, which the allocator keeps; one buffer of this size comes from its own
// mapping, given back whole when the reply is sent, and pages it never writes cost nothing.
std::size_t entries_json_room(const std::vector<const IndexEntry*>& entries) {
    std::size_t bytes = 16;
    for (const IndexEntry* e : entries) {
        bytes += 256 + 2 * (e->rel.size() + e->title.size());
        for (const auto* text : {&e->icon, &e->header_image, &e->category})
            if (*text) bytes += 32 + 2 * (*text)->size();
        for (const std::string& tag : e->tags) bytes += 4 + 2 * tag.size();
        for (const std::string& alias : e->aliases) bytes += 4 + 2 * alias.size();
        for (const IndexLink& link : e->links) bytes += 40 + 2 * link.target.size();
        for (const IndexHeading& heading : e->headings) bytes += 32 + 2 * heading.text.size();
    }
    return bytes;
}

}  // namespace

bool read_note_file(const fs::path& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    bool ok = true;
    char chunk[65536];
    for (;;) {
        // Straight into the string when its reserved room suffices, the common case.
        const std::size_t room = out.capacity() - out.size();
        if (room > 0) {
            const std::size_t old = out.size();
            out.resize(out.capacity());
            const ssize_t n = ::read(fd, out.data() + old, room);
            out.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (n == 0) break;
            continue;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

NoteRead read_note_at(int at, const char* name, std::string& out, std::uint64_t max_bytes) {
    out.clear();
    const int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NoteRead::unreadable;
    const NoteRead result = read_open_note(fd, out, max_bytes);
    ::close(fd);
    return result;
}

NoteRead read_note_file(const char* path, std::string& out, std::uint64_t max_bytes) {
    return read_note_at(AT_FDCWD, path, out, max_bytes);
}

std::vector<VaultNote> list_vault_notes(const fs::path& root) {
    return FolderWalk(root, WalkFor::notes).run();
}

std::size_t parallel_threads(std::size_t count) {
    const std::size_t cores = usable_cores();
    // Small batches are not worth a thread start.
    return std::max<std::size_t>(1, std::min(cores, (count + 7) / 8));
}

void on_threads(std::size_t threads, const std::function<void(std::size_t)>& body,
                ThreadFiles files) {
    std::vector<std::jthread> pool;
    for (std::size_t slot = 1; slot < threads; ++slot) {
        try {
            pool.emplace_back([&body, files, slot] {
                // Where this is refused the thread shares the table, which is only slower.
                if (files == ThreadFiles::own) (void)::unshare(CLONE_FILES);
                body(slot);
            });
        } catch (const std::system_error&) {
            // No thread to be had (the system's limit on threads or memory): the threads
            // started so far do all the work.
            break;
        }
    }
    body(0);
}

void run_in_parallel_slots(std::size_t count,
                           const std::function<void(std::size_t, std::size_t)>& work,
                           ThreadFiles files) {
    std::atomic<std::size_t> next{0};
    on_threads(
        parallel_threads(count),
        [&](std::size_t slot) {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
                os::advise_large_pages_for_thread_heap();
                work(i, slot);
            }
        },
        files);
}

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work,
                     ThreadFiles files) {
    run_in_parallel_slots(
        count, [&](std::size_t i, std::size_t) { work(i); }, files);
}

std::string index_sort_key(std::string_view rel) {
    if (unicode::is_ascii(rel)) {
        std::string key(rel);
        for (char& c : key) c = ascii_lower(c);
        return key;
    }
    return unicode::lower_full(rel);
}

namespace {

// Builds `index` from a walk of `root`, counting the notes it read in `read`; the walk is gone
// once this returns.
std::vector<const IndexEntry*> build_from_walk(VaultIndex& index, const fs::path& root,
                                               std::size_t& read) {
    index.capped = false;
    const std::uint64_t epoch = ++index.walk_epoch;
    // The version that a change found now gets.
    const std::uint64_t next_version = index.version + 1;

    const bool first_build = index.entries.empty();
    IndexWalk walk =
        FolderWalk(root, first_build ? WalkFor::first_index : WalkFor::index).run_for_index();
    const std::vector<VaultNote*>& notes = walk.notes;
    const std::vector<const std::optional<FileStamp>*>& stamps = walk.stamps;
    // Each note's record in the index once the walk is done; none for a note left out.
    std::vector<IndexedNote*> records(notes.size(), nullptr);
    // The records read anew, by note, ready to go into the index.
    std::vector<NoteNode> fresh(notes.size());
    std::vector<std::size_t> changed;  // notes with a fresh record, in the walk's order

    std::vector<std::size_t> pending;
    // Notes the new map holds so far; exact whenever `pending` is empty.
    std::size_t kept = 0;
    // Reading and parsing are the costly part of a cold walk and need no index state, so they
    // run in parallel, each ending in a record ready to be linked into the map; what is
    // pending is settled before the note limit is judged.
    auto settle = [&] {
        // Threads take a few neighbours at a time, which mostly share the folder they hold open.
        constexpr std::size_t kNeighbours = 32;
        const std::size_t blocks = (pending.size() + kNeighbours - 1) / kNeighbours;
        std::atomic<std::size_t> next{0};
        on_threads(
            parallel_threads(pending.size()),
            [&](std::size_t) {
                OpenFolder folder;
                bool noatime = true;
                // The name is handed to the kernel from a buffer the thread reuses: see
                // read_note_file.
                thread_local std::string name;
                thread_local std::string path;
                thread_local std::string text;
                for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
                    os::advise_large_pages_for_thread_heap();
                    const std::size_t end = std::min(pending.size(), (b + 1) * kNeighbours);
                    for (std::size_t i = b * kNeighbours; i < end; ++i) {
                        const std::size_t n = pending[i];
                        VaultNote& note = *notes[n];
                        if (note.path.empty())
                            set_item_path(path, walk.note_folders[n]->path, note.name);
                        std::string_view at_name;
                        const int at = folder.at(note.path.empty() ? path : note.path, at_name);
                        name.assign(at_name);
                        // The path is not needed again: its memory is better used for the records.
                        std::string().swap(note.path);
                        std::optional<FileStamp> stamp = *stamps[n];
                        bool nfc_quick = false;
                        if (read_indexed_text(at, name.c_str(), stamp, text, noatime, nfc_quick))
                            fresh[n] =
                                note_node(extract_note_meta(note.rel, text, stamp->updated_ms,
                                                            stamp->size, nfc_quick),
                                          next_version, epoch);
                    }
                }
            },
            ThreadFiles::own);
        for (const std::size_t n : pending) {
            const auto it = index.entries.find(notes[n]->rel);
            if (it != index.entries.end()) {
                it->second.seen = epoch;
                records[n] = &it->second;
            }
            if (fresh[n]) {
                changed.push_back(n);
            } else if (it == index.entries.end()) {
                continue;  // unreadable and never indexed: left out
            }
            ++kept;
        }
        read += pending.size();
        pending.clear();
    };
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (kept + pending.size() >= MAX_INDEXED_NOTES) {
            settle();
            if (kept >= MAX_INDEXED_NOTES) {
                index.capped = true;
                break;
            }
        }
        const std::optional<FileStamp>& stamp = *stamps[i];
        if (!stamp) {
            // The first build takes the stamp as it reads the note.
            if (first_build) pending.push_back(i);
            continue;
        }
        const auto it = index.entries.find(notes[i]->rel);
        if (it != index.entries.end() && it->second.entry.updated_ms == stamp->updated_ms &&
            it->second.entry.size == stamp->size) {
            it->second.seen = epoch;
            records[i] = &it->second;
            ++kept;
        } else {
            pending.push_back(i);
        }
    }
    settle();

    std::vector<std::string> removed;
    for (const auto& [rel, note] : index.entries)
        if (note.seen != epoch) removed.push_back(rel);

    if (!changed.empty() || !removed.empty()) {
        ++index.version;
        if (index.entries.empty() && walk.names_kept) {
            // Every rel differs from the others, and the walk gives them in map order: each
            // record goes in at the end.
            // The records were made on other threads and are far apart: each is fetched a few
            // turns before it is linked in, its rel's text a few turns after that.
            constexpr std::size_t kAhead = 8;
            const std::vector<std::uint32_t>& order = walk.by_rel;
            for (std::size_t k = 0; k < order.size(); ++k) {
                if (k + 2 * kAhead < order.size() && fresh[order[k + 2 * kAhead]])
                    __builtin_prefetch(&fresh[order[k + 2 * kAhead]].key());
                if (k + kAhead < order.size() && fresh[order[k + kAhead]])
                    __builtin_prefetch(fresh[order[k + kAhead]].key().data());
                const std::uint32_t n = order[k];
                if (!fresh[n]) continue;
                const auto it = index.entries.insert(index.entries.end(), std::move(fresh[n]));
                records[n] = &it->second;
            }
        } else {
            for (const std::size_t n : changed) {
                auto it = index.entries.find(notes[n]->rel);
                if (it == index.entries.end()) {
                    it = index.entries.insert(std::move(fresh[n])).position;
                } else {
                    // A record of the same rel: this walk's later note, or the one indexed before.
                    it->second.entry = std::move(fresh[n].mapped().entry);
                    it->second.changed_at = index.version;
                    it->second.seen = epoch;
                }
                records[n] = &it->second;
            }
        }
        for (std::string& rel : removed) {
            index.entries.erase(rel);
            append_removal(index, std::move(rel));
        }
    }
    if (walk.names_kept) {
        std::vector<const IndexedNote*> listed;
        listed.reserve(index.entries.size());
        for (const std::uint32_t n : walk.by_listing)
            if (records[n] != nullptr) listed.push_back(records[n]);
        // The walk's order is checked note by note only where the walk could not prove it.
        if (listed.size() == index.entries.size() &&
            (walk.listing_kept || is_listing_order(listed)))
            return entries_of(listed);
    }
    return all_entries(index);
}

// Notes read by a build from which its threads' freed memory is given back.
constexpr std::size_t RELEASE_AFTER_READS = 1000;

}  // namespace

Result<std::vector<const IndexEntry*>> index_build(VaultIndex& index, const fs::path& root) {
    if (!is_existing_dir(root)) return std::unexpected(missing_vault());
    std::size_t read = 0;
    std::vector<const IndexEntry*> listed = build_from_walk(index, root, read);
    // The threads that read the notes kept their texts, and the walk its paths, in heaps that
    // hold the freed memory otherwise: the process would stay larger than the index by as much.
    if (read >= RELEASE_AFTER_READS) os::release_free_memory();
    return listed;
}

Result<bool> index_refresh_paths(VaultIndex& index, const fs::path& root,
                                 const std::vector<std::string>& rels) {
    if (!is_existing_dir(root)) return std::unexpected(missing_vault());
    std::vector<IndexEntry> upserts;
    std::vector<std::string> removals;
    bool walk_needed = false;
    for (const std::string& given : rels) {
        const std::string key = slashes(given);
        const Result<fs::path> abs = notes::resolve_vault_path(root, key);
        if (!abs) {
            spdlog::debug("[korvane_lib::index] index: skipping a path outside the vault");
            continue;
        }
        std::string prefix = key;
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        prefix += '/';
        auto first = index.entries.lower_bound(prefix);
        const bool has_children =
            !key.empty() && first != index.entries.end() && first->first.starts_with(prefix);

        struct stat st {};
        const bool exists = ::stat(abs->c_str(), &st) == 0;
        if ((exists && S_ISDIR(st.st_mode)) || (!exists && has_children)) {
            for (auto it = first; it != index.entries.end() && it->first.starts_with(prefix); ++it)
                removals.push_back(it->first);
            walk_needed = true;
            continue;
        }
        if (!is_note_file_name(key.substr(key.rfind('/') + 1))) continue;
        if (exists && S_ISREG(st.st_mode)) {
            const std::optional<FileStamp> stamp = stat_stamp(abs->c_str(), true);
            if (!stamp) continue;
            const auto it = index.entries.find(key);
            if (it != index.entries.end() && it->second.entry.updated_ms == stamp->updated_ms &&
                it->second.entry.size == stamp->size)
                continue;
            std::string text;
            bool nfc_quick = false;
            if (!read_indexed_text(abs->c_str(), stamp->size, text, nfc_quick)) continue;
            upserts.push_back(
                extract_note_meta(key, text, stamp->updated_ms, stamp->size, nfc_quick));
        } else if (index.entries.contains(key)) {
            removals.push_back(key);
        }
    }
    std::ranges::sort(removals);
    removals.erase(std::ranges::unique(removals).begin(), removals.end());

    if (!upserts.empty() || !removals.empty()) {
        ++index.version;
        for (IndexEntry& entry : upserts) put_entry(index, std::move(entry));
        for (std::string& rel : removals) {
            index.entries.erase(rel);
            append_removal(index, std::move(rel));
        }
    }
    return walk_needed;
}

IndexDelta index_changes_since(const VaultIndex& index, std::uint64_t since,
                               std::vector<const IndexEntry*>* listed) {
    IndexDelta delta;
    delta.version = index.version;
    delta.capped = index.capped;
    delta.full = since == 0 || since > index.version || since < index.log_floor;
    if (delta.full) {
        delta.changed = listed != nullptr ? std::move(*listed) : all_entries(index);
        return delta;
    }
    std::vector<const IndexedNote*> notes;
    for (const auto& [rel, note] : index.entries)
        if (note.changed_at > since) notes.push_back(&note);
    delta.changed = listing(notes);
    // Versions never decrease along the log, so the records after `since` are its tail.
    auto it = std::ranges::upper_bound(index.removal_log, since, {}, &RemovalRecord::version);
    for (; it != index.removal_log.end(); ++it)
        if (delta.removed.empty() || delta.removed.back() != it->rel)
            delta.removed.push_back(it->rel);
    return delta;
}

std::optional<std::vector<std::string>> index_entries_in_folder(
    const VaultIndex& index, const std::vector<std::string>& tags,
    const std::vector<std::string>& folders) {
    if (tags.empty() && folders.empty()) return std::nullopt;
    std::vector<std::string> rels;
    for (const auto& [rel, note] : index.entries) {
        const std::size_t slash = rel.rfind('/');
        const std::string parent =
            slash == std::string::npos ? std::string() : index_sort_key(rel.substr(0, slash));
        const bool in_folders = std::ranges::all_of(
            folders, [&](const std::string& f) { return is_same_or_below(parent, f); });
        const bool has_tags = std::ranges::all_of(tags, [&](const std::string& t) {
            return std::ranges::any_of(
                note.entry.tags, [&](const std::string& s) { return is_same_or_below(s, t); });
        });
        if (in_folders && has_tags) rels.push_back(rel);
    }
    return rels;
}

void index_clear(VaultIndex& index) {
    index.entries.clear();
    index.removal_log.clear();
    index.version = 0;
    index.log_floor = 0;
    index.capped = false;
}

namespace {

// The JSON of one record, byte for byte as its description writes it (the tests hold the two
// alike), written straight into memory: a record is most of a large reply, and the general
// writer's checks and growth for each of its twenty-odd values took most of the writing.
// record_json_bound gives the room it needs.
std::size_t record_json_bound(const IndexEntry& e) {
    using json::json_string_bound;
    // The keys, brackets and the seven numbers of at most 20 characters each, with some to spare.
    std::size_t bytes = 512 + json_string_bound(e.rel.size()) + json_string_bound(e.title.size());
    for (const auto* text : {&e.icon, &e.header_image, &e.category})
        if (*text) bytes += json_string_bound((*text)->size());
    for (const std::string& tag : e.tags) bytes += 1 + json_string_bound(tag.size());
    for (const std::string& alias : e.aliases) bytes += 1 + json_string_bound(alias.size());
    for (const IndexLink& link : e.links) bytes += 32 + json_string_bound(link.target.size());
    for (const IndexHeading& heading : e.headings)
        bytes += 40 + json_string_bound(heading.text.size());
    return bytes;
}

template <std::size_t N>
char* put(char* to, const char (&literal)[N]) {
    std::memcpy(to, literal, N - 1);
    return to + N - 1;
}

template <class Number>
char* put_number(char* to, Number n) {
    return std::to_chars(to, to + 24, n).ptr;
}

char* put_strings(char* to, const std::vector<std::string>& list) {
    *to++ = '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) *to++ = ',';
        to = json::write_json_string(to, list[i]);
    }
    *to++ = ']';
    return to;
}

char* write_record(char* to, const IndexEntry& e) {
    using json::write_json_string;
    to = put(to, "{\"rel\":");
    to = write_json_string(to, e.rel);
    to = put(to, ",\"title\":");
    to = write_json_string(to, e.title);
    if (e.icon) to = write_json_string(put(to, ",\"icon\":"), *e.icon);
    if (e.header_image) to = write_json_string(put(to, ",\"headerImage\":"), *e.header_image);
    if (e.cover_y) to = put_number(put(to, ",\"coverY\":"), *e.cover_y);
    if (e.cover_grayscale)
        to = *e.cover_grayscale ? put(to, ",\"coverGrayscale\":true")
                                : put(to, ",\"coverGrayscale\":false");
    if (e.category) to = write_json_string(put(to, ",\"category\":"), *e.category);
    to = put_strings(put(to, ",\"tags\":"), e.tags);
    if (!e.aliases.empty()) to = put_strings(put(to, ",\"aliases\":"), e.aliases);
    to = put(to, ",\"links\":[");
    for (std::size_t i = 0; i < e.links.size(); ++i) {
        if (i > 0) *to++ = ',';
        to = put(to, "{\"target\":");
        to = write_json_string(to, e.links[i].target);
        to = e.links[i].kind == LinkKind::wiki ? put(to, ",\"kind\":\"wiki\"}")
                                               : put(to, ",\"kind\":\"md\"}");
    }
    to = put(to, "],\"headings\":[");
    for (std::size_t i = 0; i < e.headings.size(); ++i) {
        if (i > 0) *to++ = ',';
        to = put(to, "{\"level\":");
        to = put_number(to, e.headings[i].level);
        to = write_json_string(put(to, ",\"text\":"), e.headings[i].text);
        *to++ = '}';
    }
    to = put_number(put(to, "],\"tasksDone\":"), e.tasks_done);
    to = put_number(put(to, ",\"tasksTotal\":"), e.tasks_total);
    if (e.tasks_hidden) to = put(to, ",\"tasksHidden\":true");
    to = put_number(put(to, ",\"words\":"), e.words);
    to = e.blank ? put(to, ",\"blank\":true") : put(to, ",\"blank\":false");
    to = put_number(put(to, ",\"updatedMs\":"), e.updated_ms);
    to = put_number(put(to, ",\"size\":"), e.size);
    *to++ = '}';
    return to;
}

// Appends the record of `entry` to `out`, then `after` unless it is 0.
void append_record(std::string& out, const IndexEntry& entry, char after) {
    const std::size_t at = out.size();
    const std::size_t end = at + record_json_bound(entry) + 1;
    if (out.capacity() < end) out.reserve(std::max(end, 2 * out.capacity()));
    // The size passed to the writing call is not used: see write_json_string.
    out.resize_and_overwrite(end, [&](char* data, std::size_t) {
        char* to = write_record(data + at, entry);
        if (after != 0) *to++ = after;
        return static_cast<std::size_t>(to - data);
    });
}

// Below this many records one thread writes them: starting threads would cost more.
constexpr std::size_t PARALLEL_RECORDS = 512;
// Records a thread takes at a time: their text stays in the thread's cache until it is copied.
constexpr std::size_t RECORD_BLOCK = 64;

// Writing a record is mostly waiting for its parts, which lie all over the heap: the record
// is fetched two turns ahead and the texts it points to one turn ahead.
void prefetch_entry(const IndexEntry& entry) {
    const char* at = reinterpret_cast<const char*>(&entry);
    for (std::size_t offset = 0; offset < sizeof(IndexEntry); offset += 64)
        __builtin_prefetch(at + offset);
}

void prefetch_entry_texts(const IndexEntry& entry) {
    __builtin_prefetch(entry.rel.data());
    __builtin_prefetch(entry.title.data());
    __builtin_prefetch(entry.tags.data());
    __builtin_prefetch(entry.links.data());
    __builtin_prefetch(entry.headings.data());
}

// What a thread's buffer for a block reserves: more than the allocator ever serves from its
// heaps, so that the buffer is a mapping of its own, touched only where written and given back
// whole when freed; from a heap, the freed buffers would stay in the process after the call.
constexpr std::size_t SCRATCH_BYTES = std::size_t{33} << 20;

void reserve_scratch(std::string& text) {
    try {
        text.reserve(SCRATCH_BYTES);
    } catch (const std::bad_alloc&) {
        // The system refuses that much address space at once (memory committed strictly): the
        // buffer grows as it is written instead.
    }
}

// The room a large array is written into: more than nearly any note's record takes, as address
// space only, since pages never written cost nothing. Records beyond it are still written, after
// the rest; where the system refuses that much address space at once (memory committed
// strictly), the room is summed from the records instead.
constexpr std::size_t RECORD_ROOM_BYTES = 4096;

// The JSON array of `entries`, appended to a reply that has room for it. A large array is
// written in parallel straight into the reply: each thread writes a block of records, each
// followed by its "," or "]", into a small buffer of its own, and copies it to its place as soon
// as the blocks before it are written and their sizes, so its offset, known. A thread whose
// block must wait for an earlier one goes on with the next block in another buffer.
class RecordsArray {
  public:
    explicit RecordsArray(const std::vector<const IndexEntry*>& entries) : entries_(entries) {}

    // Makes room in `out` for the array and `more` bytes after it.
    void reserve_in(std::string& out, std::size_t more) {
        if (entries_.size() < PARALLEL_RECORDS) {
            room_ = entries_json_room(entries_);
            out.reserve(out.size() + room_ + more);
        } else {
            try {
                room_ = entries_.size() * RECORD_ROOM_BYTES;
                out.reserve(out.size() + room_ + more);
            } catch (const std::bad_alloc&) {
                room_ = entries_json_room(entries_);
                out.reserve(out.size() + room_ + more);
            }
        }
        // The reply keeps small pages, each cleared by the system as the records are copied
        // onto it. A large page is cleared whole at its first touch, which on a virtual machine
        // costs from a fifth of what small pages cost a byte to five times that, as the host
        // still backs the guest's free memory or has taken it back: the reply of 50,000 notes
        // took 35-75 ms with large pages and 23-26 ms without.
    }

    void append_to(std::string& out) {
        const std::size_t count = entries_.size();
        if (count < PARALLEL_RECORDS) {
            out += '[';
            for (std::size_t i = 0; i < count; ++i)
                append_record(out, *entries_[i], i + 1 == count ? 0 : ',');
            out += ']';
            return;
        }
        const std::size_t base = out.size();
        const std::size_t blocks = (count + RECORD_BLOCK - 1) / RECORD_BLOCK;
        sizes_.assign(blocks, 0);
        offsets_.assign(blocks + 1, 0);
        late_.assign(blocks, std::string());
        offsets_[0] = 1;  // after the opening bracket
        // The writing call's own size is not used: g++ 12's library hands it the grown capacity
        // when the string had to grow.
        out.resize_and_overwrite(base + room_, [&](char* data, std::size_t) {
            array_ = data + base;
            array_[0] = '[';
            run_blocks(blocks);
            // The blocks that fit make a prefix of the array; the rest are appended below.
            std::size_t fitted = 1;
            for (std::size_t b = 0; b < blocks && late_[b].empty(); ++b) fitted = offsets_[b + 1];
            return base + fitted;
        });
        for (const std::string& text : late_) out += text;
        std::vector<std::string>().swap(late_);
    }

  private:
    // Writes block `b` into `text`.
    void write_block(std::size_t b, std::string& text) const {
        const std::size_t count = entries_.size();
        const std::size_t first = b * RECORD_BLOCK;
        const std::size_t last = std::min(count, first + RECORD_BLOCK);
        text.clear();
        for (std::size_t i = first; i < last; ++i) {
            if (i + 2 < count) prefetch_entry(*entries_[i + 2]);
            if (i + 1 < count) prefetch_entry_texts(*entries_[i + 1]);
            append_record(text, *entries_[i], i + 1 == count ? ']' : ',');
        }
    }

    // Block `b`'s text to its place, or kept for the end where the room ran out.
    void place(std::size_t b, std::string& text) {
        if (offsets_[b + 1] <= room_)
            std::memcpy(array_ + offsets_[b], text.data(), text.size());
        else
            late_[b] = text;
    }

    void run_blocks(std::size_t blocks) {
        std::atomic<std::size_t> next{0};
        on_threads(parallel_threads(blocks), [&](std::size_t) {
            // Blocks written whose offset was not known yet, each with its text.
            std::vector<std::pair<std::size_t, std::string>> held;
            std::vector<std::string> spare;
            const auto place_known = [&](std::size_t known) {
                std::erase_if(held, [&](std::pair<std::size_t, std::string>& h) {
                    if (h.first >= known) return false;
                    place(h.first, h.second);
                    spare.push_back(std::move(h.second));
                    return true;
                });
            };
            for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
                std::string text;
                if (!spare.empty()) {
                    text = std::move(spare.back());
                    spare.pop_back();
                } else {
                    reserve_scratch(text);
                }
                write_block(b, text);
                std::size_t known = 0;
                bool advanced = false;
                {
                    std::lock_guard lock(mutex_);
                    sizes_[b] = text.size();
                    for (; known_ < blocks && sizes_[known_] != 0; advanced = true) {
                        offsets_[known_ + 1] = offsets_[known_] + sizes_[known_];
                        ++known_;
                    }
                    known = known_;
                }
                // A thread done with its blocks may be waiting for these offsets.
                if (advanced) known_changed_.notify_all();
                if (b < known) {
                    place(b, text);
                    spare.push_back(std::move(text));
                } else {
                    held.emplace_back(b, std::move(text));
                }
                place_known(known);
            }
            if (held.empty()) return;
            // The blocks before these are being written on other threads.
            std::unique_lock lock(mutex_);
            known_changed_.wait(lock, [&] { return known_ > held.back().first; });
            lock.unlock();
            place_known(blocks);
        });
    }

    const std::vector<const IndexEntry*>& entries_;
    std::size_t room_ = 0;  // at least the bytes of the array, nearly always
    char* array_ = nullptr;
    std::mutex mutex_;
    std::condition_variable known_changed_;
    std::vector<std::size_t> sizes_;    // each block's bytes, 0 until written
    std::vector<std::size_t> offsets_;  // each block's place in the array, for those below known_
    std::size_t known_ = 0;             // blocks whose offset is known
    std::vector<std::string> late_;     // blocks beyond the room, in order
};

}  // namespace

void write_index_entries(std::string& out, const std::vector<const IndexEntry*>& entries) {
    RecordsArray records(entries);
    records.reserve_in(out, 0);
    records.append_to(out);
}

void write_index_delta(std::string& out, const IndexDelta& delta) {
    RecordsArray records(delta.changed);
    std::size_t more = 128;
    for (const std::string& rel : delta.removed) more += 4 + 2 * rel.size();
    records.reserve_in(out, more);
    json::Writer w(out);
    w.begin_object();
    w.key("version");
    w.u64(delta.version);
    w.key("full");
    w.boolean(delta.full);
    w.key("changed");
    records.append_to(out);
    w.key("removed");
    w.begin_array();
    for (const std::string& rel : delta.removed) w.string(rel);
    w.end_array();
    w.key("capped");
    w.boolean(delta.capped);
    w.end_object();
}

namespace {

Result<std::string> index_snapshot_reply(const fs::path& root, const IndexHandle& index) {
    std::lock_guard lock(index->mutex);
    const auto entries = TRY(index_build(current_index(*index), root));
    std::string out;
    write_index_entries(out, entries);
    return out;
}

Result<std::string> index_delta_reply(const fs::path& root, const IndexHandle& index,
                                      const IndexDeltaArgs& args) {
    std::lock_guard lock(index->mutex);
    VaultIndex& vault_index = current_index(*index);
    bool walk = !args.rels.has_value();
    if (args.rels) walk = TRY(index_refresh_paths(vault_index, root, *args.rels));
    std::optional<std::vector<const IndexEntry*>> listed;
    if (walk) listed = TRY(index_build(vault_index, root));
    std::string out;
    write_index_delta(out,
                      index_changes_since(vault_index, args.since, listed ? &*listed : nullptr));
    return out;
}

}  // namespace

VaultIndex& current_index(IndexState& state) {
    if (state.vault != nullptr) {
        const std::uint64_t now = state.vault->generation.load();
        if (now != state.generation) {
            index_clear(state.index);
            state.generation = now;
        }
    }
    return state.index;
}

IndexHandle new_index_state(const vault::VaultState& state) {
    auto index = std::make_shared<IndexState>();
    index->vault = &state;
    index->generation = state.generation.load();
    return index;
}

std::vector<Command> index_commands(IndexHandle index) {
    return {
        command<NoArgs>({.name = "index_snapshot"},
                        [index](const CommandInput<NoArgs>& in) {
                            return index_snapshot_reply(in.vault_root(), index);
                        }),
        command<IndexDeltaArgs>({.name = "index_delta"},
                                [index](const CommandInput<IndexDeltaArgs>& in) {
                                    return index_delta_reply(in.vault_root(), index, in.args);
                                }),
        search_vault_command(index),
        mentions_find_command(),
    };
}

}  // namespace korvane
