#include "sync/engine/scan.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/fs/path_filter.hpp"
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
    bool as_cached = false;  // the cache holds the note with this stamp and hash
};

// `folder_rel` is the folder's vault-relative text, "" for the root; the folder is not hidden.
void walk(const fs::path& folder, const std::string& folder_rel, VaultWalk& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    auto walk_error = [&](const std::string& rel, const std::string& text) {
        if (spdlog::should_log(spdlog::level::warn))
            spdlog::warn("sync: could not read {} while scanning the vault: {}",
                         short_log_hash(rel), text);
        out.walk_errors.push_back(rel);
    };
    if (ec) {
        walk_error(folder_rel, ec.message());
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            walk_error(folder_rel, ec.message());
            return;
        }
        const fs::directory_entry& entry = *it;
        const fs::path& path = entry.path();
        const std::string name = path.filename().native();
        if (is_hidden_vault_entry(name, folder_rel.empty())) continue;
        const bool link = entry.is_symlink(ec);
        if (ec) {
            walk_error(rel_text(folder_rel, name), ec.message());
            continue;
        }
        if (link) continue;
        if (entry.is_directory(ec)) {
            std::string rel = rel_text(folder_rel, name);
            // A folder no vault-relative path can name is left out whole; its notes (which no
            // manifest can name either) must not look deleted.
            if (!notes::is_addressable_name(name)) {
                walk_error(rel, "name is not valid UTF-8");
                continue;
            }
            walk(path, rel, out);
            out.folders.insert(std::move(rel));
            continue;
        }
        if (ec) {
            walk_error(rel_text(folder_rel, name), ec.message());
            continue;
        }
        if (!is_note_file_name(name)) continue;
        out.notes.push_back(
            WalkedNote{path, rel_text(folder_rel, name), notes::is_addressable_name(name)});
    }
}

ReadResult read_candidate(const WalkedNote& c, const ScanCache* old, CachedNote* fresh) {
    ReadResult r;
    if (!c.addressable) {
        r.errnum = EILSEQ;
        return r;
    }
    std::optional<FileStamp> stamp = fresh ? file_stamp(c.path) : std::nullopt;
    if (stamp && old) {
        if (const CachedNote* known = reuse(*old, c.rel, *stamp)) {
            r.outcome = ReadOutcome::Note;
            r.note = ScannedNote{c.rel, known->hash, known->id};
            *fresh = *known;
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
        if (old) {
            auto known = old->notes.find(c.rel);
            r.as_cached = known != old->notes.end() && known->second.stamp == fresh->stamp &&
                          known->second.hash == fresh->hash;
        }
    }
    return r;
}

}  // namespace

VaultWalk walk_vault(const fs::path& root) {
    VaultWalk found;
    found.started_ns = to_unix_millis(system_clock().now()) * 1'000'000;
    walk(root, "", found);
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

    // Each file is read and hashed once, on as many threads as the machine has; results are
    // then taken in walk order so that limits and repeats behave as in a single pass.
    std::vector<ReadResult> results(candidates.size());
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < candidates.size(); i = next++)
            results[i] = read_candidate(candidates[i], cache, cache ? &fresh[i] : nullptr);
    };
    if (candidates.size() < 64 || threads == 1) {
        work();
    } else {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    }

    for (std::size_t i = 0; i < candidates.size(); ++i) {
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
                scan.notes.insert_or_assign(std::move(key), std::move(r.note));
                break;
            }
        }
    }
    if (cache) {
        // Every note as the cache had it: the cache stays as it is, unwritten.
        std::size_t reused = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (results[i].outcome != ReadOutcome::Note || fresh[i].hash.empty()) continue;
            reused += results[i].as_cached;
        }
        if (reused == candidates.size() && reused == cache->notes.size()) {
            cache->dirty = false;
            return scan;
        }
        ScanCache next;
        next.scanned_ns = started;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (results[i].outcome == ReadOutcome::Note && !fresh[i].hash.empty())
                next.notes.emplace(candidates[i].rel, std::move(fresh[i]));
        *cache = std::move(next);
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
