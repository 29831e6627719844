#include "sync/engine/scan.hpp"

#include <dirent.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <system_error>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/fs/path_filter.hpp"
#include "base/parallel.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/scan_cache.hpp"

namespace korvane::sync {

namespace {

// The vault-relative text of an entry named `name` in the folder `folder_rel` ("" at the
// root): what the whole path relative to the root gives, without working it out again.
std::string rel_text(std::string_view folder_rel, std::string_view name) {
    std::string text;
    text.reserve(folder_rel.size() + 1 + name.size());
    if (!folder_rel.empty()) text.append(folder_rel).push_back('/');
    text += utf8_lossy(name);
    std::ranges::replace(text, '\\', '/');
    return text;
}

enum class ReadOutcome { Note, Unreadable, TooLarge };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Unreadable;
    ScannedNote note;
    int errnum = 0;
    bool as_cached = false;              // the cache holds the note with this stamp and hash
    const CachedNote* cached = nullptr;  // the cache's entry, when taken from it unread
};

// A folder met by a walk that hands its folders on instead of walking them itself, and how
// many notes that walk had found before it.
struct Subfolder {
    std::string path;
    std::string rel;
    std::size_t notes_before = 0;
};

std::string error_text(int err) {
    return std::error_code(err, std::generic_category()).message();
}

// What a folder entry is, from the folder's listing where it tells, else from `lstat`; 0 with
// the errno when neither does.
std::pair<unsigned char, int> entry_type(const std::string& path, unsigned char listed) {
    if (listed != DT_UNKNOWN) return {listed, 0};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {0, errno};
    if (S_ISLNK(st.st_mode)) return {DT_LNK, 0};
    if (S_ISDIR(st.st_mode)) return {DT_DIR, 0};
    return {DT_REG, 0};
}

// `folder_rel` is the folder's vault-relative text, "" for the root; the folder is not hidden.
// With `handed_on`, the folder's own folders are put there instead of walked. Paths are built
// as plain text: a path object per entry, with its parsed parts, was most of a walk's time.
void walk(const std::string& folder, const std::string& folder_rel, VaultWalk& out,
          std::vector<Subfolder>* handed_on = nullptr) {
    auto walk_error = [&](const std::string& rel, const std::string& text) {
        if (spdlog::should_log(spdlog::level::warn))
            spdlog::warn("sync: could not read {} while scanning the vault: {}",
                         short_log_hash(rel), text);
        out.walk_errors.push_back(rel);
    };
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        walk_error(folder_rel, error_text(errno));
        return;
    }
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) walk_error(folder_rel, error_text(errno));
            return;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (is_hidden_vault_entry(name, folder_rel.empty())) continue;
        std::string path = prefix;
        path.append(name);
        const auto [type, err] = entry_type(path, entry->d_type);
        if (err != 0) {
            walk_error(rel_text(folder_rel, name), error_text(err));
            continue;
        }
        if (type == DT_LNK) continue;
        if (type == DT_DIR) {
            std::string rel = rel_text(folder_rel, name);
            // A folder no vault-relative path can name is left out whole; its notes (which no
            // manifest can name either) must not look deleted.
            if (!notes::is_addressable_name(name)) {
                walk_error(rel, "name is not valid UTF-8");
                continue;
            }
            if (handed_on) {
                handed_on->push_back(Subfolder{std::move(path), std::move(rel), out.notes.size()});
                continue;
            }
            walk(path, rel, out);
            out.folders.insert(std::move(rel));
            continue;
        }
        if (!is_note_file_name(name)) continue;
        out.notes.push_back(WalkedNote{std::move(path), rel_text(folder_rel, name),
                                       notes::is_addressable_name(name)});
    }
}

// `known_entry` is the cache's entry for the note's path, if it has one.
ReadResult read_candidate(const WalkedNote& c, const ScanCache* old, const CachedNote* known_entry,
                          CachedNote* fresh) {
    ReadResult r;
    if (!c.addressable) {
        r.errnum = EILSEQ;
        return r;
    }
    std::optional<FileStamp> stamp = fresh ? file_stamp(c.path.c_str()) : std::nullopt;
    if (stamp && old && known_entry) {
        if (const CachedNote* known = reuse(*old, *known_entry, *stamp)) {
            r.outcome = ReadOutcome::Note;
            r.note = ScannedNote{c.rel, known->hash, known->id};
            // Copied into a new cache only if one is written.
            r.cached = known;
            r.as_cached = true;
            return r;
        }
    }
    auto bytes = read_whole_file(c.path, false);
    if (!bytes) {
        r.errnum = bytes.error();
        return r;
    }
    if (bytes->size() > kMaxSyncNoteBytes) {
        r.outcome = ReadOutcome::TooLarge;
        return r;
    }
    r.outcome = ReadOutcome::Note;
    r.note.rel = c.rel;
    r.note.hash = notes::content_hash(*bytes);
    const FrontMatterSplit split = split_front_matter(*bytes);
    if (split.front_matter) {
        if (auto id = front_matter_value(*split.front_matter, "id");
            id && !unicode::trim(*id).empty())
            r.note.id = std::move(*id);
    }
    // The stamp taken before reading: a change during the read shows as a new stamp next time.
    if (stamp) {
        *fresh = CachedNote{*stamp, r.note.hash, r.note.id};
        if (known_entry)
            r.as_cached = known_entry->stamp == fresh->stamp && known_entry->hash == fresh->hash;
    }
    return r;
}

}  // namespace

VaultWalk walk_vault(const fs::path& root) {
    VaultWalk top;
    top.started_ns = to_unix_millis(system_clock().now()) * 1'000'000;
    // The root's folders are walked side by side, each on its own, and their notes then put
    // where a walk of the whole tree in one go would have met them.
    std::vector<Subfolder> folders;
    walk(root.native(), "", top, &folders);
    std::vector<VaultWalk> below(folders.size());
    for_each_index(folders.size(), 2, [&](std::size_t i) {
        walk(folders[i].path, folders[i].rel, below[i]);
        below[i].folders.insert(folders[i].rel);
    });
    if (folders.empty()) return top;
    VaultWalk found;
    found.started_ns = top.started_ns;
    found.walk_errors = std::move(top.walk_errors);
    found.folders = std::move(top.folders);
    std::size_t total = top.notes.size();
    for (const VaultWalk& w : below) total += w.notes.size();
    found.notes.reserve(total);
    std::size_t taken = 0;
    auto take_top_until = [&](std::size_t until) {
        for (; taken < until; ++taken) found.notes.push_back(std::move(top.notes[taken]));
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        take_top_until(folders[i].notes_before);
        std::ranges::move(below[i].notes, std::back_inserter(found.notes));
        found.folders.merge(below[i].folders);
        std::ranges::move(below[i].walk_errors, std::back_inserter(found.walk_errors));
    }
    take_top_until(top.notes.size());
    return found;
}

Result<LocalScan> scan_vault_notes(const fs::path& root, ScanCache* cache) {
    return read_walked_notes(walk_vault(root), cache);
}

Result<LocalScan> read_walked_notes(VaultWalk found, ScanCache* cache) {
    LocalScan scan;
    const std::int64_t started = found.started_ns;
    scan.walk_errors = std::move(found.walk_errors);
    std::vector<WalkedNote>& candidates = found.notes;
    scan.folders = std::move(found.folders);
    std::vector<CachedNote> fresh(cache ? candidates.size() : 0);

    // Taken in path order, so that each note goes at the end of the list in one step instead
    // of a search through it; notes at one path (a name with "\\" beside a folder) stay in
    // walk order, the later one kept.
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(
        order, [&](std::size_t a, std::size_t b) { return candidates[a].rel < candidates[b].rel; });
    // The cache is in path order too: its entries are found in one walk beside the notes
    // rather than searched for one by one.
    std::vector<const CachedNote*> known(cache ? candidates.size() : 0, nullptr);
    if (cache) {
        auto at = cache->notes.begin();
        for (const std::size_t i : order) {
            while (at != cache->notes.end() && at->first < candidates[i].rel) ++at;
            if (at == cache->notes.end()) break;
            if (at->first == candidates[i].rel) known[i] = &at->second;
        }
    }

    // Each file is read and hashed once, on several threads; results are then taken in one
    // order, so that limits and repeats behave as in a single pass.
    std::vector<ReadResult> results(candidates.size());
    for_each_index(candidates.size(), 64, [&](std::size_t i) {
        results[i] = cache ? read_candidate(candidates[i], cache, known[i], &fresh[i])
                           : read_candidate(candidates[i], nullptr, nullptr, nullptr);
    });
    for (const std::size_t i : order) {
        if (scan.notes.size() >= kMaxSyncNotes)
            return fail(ErrorKind::TooLarge, "Vault has too many notes to sync");
        ReadResult& r = results[i];
        switch (r.outcome) {
            case ReadOutcome::Unreadable:
                if (spdlog::should_log(spdlog::level::warn))
                    spdlog::warn("sync: skipping unreadable note {}: {}",
                                 short_log_hash(candidates[i].rel), os_error_text(r.errnum));
                scan.skipped.push_back(candidates[i].rel);
                break;
            case ReadOutcome::TooLarge:
                scan.skipped.push_back(candidates[i].rel);
                break;
            case ReadOutcome::Note: {
                std::string key = r.note.rel;
                if (!scan.notes.empty() && std::prev(scan.notes.end())->first == key)
                    std::prev(scan.notes.end())->second = std::move(r.note);
                else
                    scan.notes.emplace_hint(scan.notes.end(), std::move(key), std::move(r.note));
                break;
            }
        }
    }
    if (cache) {
        // Every note as the cache had it: the cache stays as it is, unwritten.
        std::size_t reused = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (results[i].outcome != ReadOutcome::Note) continue;
            if (!results[i].cached && fresh[i].hash.empty()) continue;
            reused += results[i].as_cached;
        }
        if (reused == candidates.size() && reused == cache->notes.size()) {
            cache->dirty = false;
            return scan;
        }
        std::vector<FoundNote> found;
        found.reserve(candidates.size());
        for (const std::size_t i : order) {
            if (results[i].outcome != ReadOutcome::Note) continue;
            if (results[i].cached || !fresh[i].hash.empty())
                found.push_back(FoundNote{&candidates[i].rel, results[i].cached, &fresh[i]});
        }
        refresh_scan_cache(*cache, started, found);
    }
    return scan;
}

std::expected<fs::path, std::string> check_sync_path(const fs::path& root, std::string_view rel,
                                                     bool is_folder) {
    const std::string_view path = unicode::trim(rel);
    const std::string p(path);
    if (path.empty()) return std::unexpected("Empty path");
    if (path.size() >= 4 && (path.starts_with("\\\\?\\") || path.starts_with("//?/")))
        return std::unexpected("Invalid path prefix: " + p);
    if (path.size() >= 2) {
        if (path.starts_with("\\\\") || path.starts_with("//"))
            return std::unexpected("Invalid path prefix: " + p);
        const unsigned char first = static_cast<unsigned char>(path[0]);
        if (((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && path[1] == ':')
            return std::unexpected("Drive letter prefix not permitted: " + p);
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..")
            return std::unexpected("Parent directory segment '..' not permitted: " + p);
        start = end + 1;
    }
    // The whole path is tested, not its last segment, so "notes/.md" goes on to be refused as
    // hidden.
    if (!is_folder && !has_note_extension(path))
        return std::unexpected("Note path must end in .md: " + p);
    auto resolved = notes::resolve_vault_path(root, path);
    if (!resolved) return std::unexpected(describe_error(resolved.error()) + " for " + p);
    if (is_hidden_vault_path(root, root / path))
        return std::unexpected("Path is ignored or inside .korvane: " + p);
    return std::move(*resolved);
}

}  // namespace korvane::sync
