// What the last scan of a vault read of each note, kept in `.korvane` so that a pass reads
// again only the notes whose file changed since: a pass with nothing to do then reads no note.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane::sync {

// What the file system tells of a file without opening it. The change time cannot be set by
// programs, so an edit that keeps size and modification time still shows.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct CachedNote {
    FileStamp stamp;
    std::string hash;
    std::optional<std::string> id;
    // Written by a pass, which saw afterwards that any later change shows in the stamp: taken
    // however recent its times are.
    bool settled = false;
};

struct ScanCache {
    // When the scan that filled it started (ns since the Unix epoch).
    std::int64_t scanned_ns = 0;
    std::map<std::string, CachedNote> notes;
    // Not stored: whether the scan changed anything that writing the cache would keep.
    bool dirty = true;
    // The checksum of the whole file this cache was read from or last written as (0: none),
    // and the paths whose entries changed or went since; a write with few of them puts only
    // those beside that file.
    std::uint64_t whole_sum = 0;
    std::set<std::string> changed;
};

std::filesystem::path scan_cache_path(const std::filesystem::path& root);

// The stamp of `path` (links not followed); none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
std::optional<FileStamp> file_stamp(const char* path);

// `entry`, the cache's reading of a note, when the note's file still has `stamp` and was last
// changed clearly before the cached scan started (a change within the same clock tick would not
// show), or was settled when written.
const CachedNote* reuse(const ScanCache& cache, const CachedNote& entry, const FileStamp& stamp);

// One note a scan found, for `refresh_scan_cache`: the cache's own entry for its path, taken as
// it stands, or else a new reading.
struct FoundNote {
    const std::string* rel;
    const CachedNote* cached;
    CachedNote* fresh;
};

// Makes `cache` hold exactly the notes of `found` (in path order; of several at one path the
// first), as of a scan that started at `scanned_ns`. Only the entries that differ change: a
// pass that read a few notes again does not copy the other 50,000.
void refresh_scan_cache(ScanCache& cache, std::int64_t scanned_ns,
                        const std::vector<FoundNote>& found);
// Puts the entry of a note a pass has just written.
void note_written(ScanCache& cache, std::string rel, CachedNote note);

// An unreadable or damaged cache is an empty one: every note is read. The file is a plain
// list of fixed fields and counted strings, read in one go: a pass that has little to do
// spends its time reading it. Changed entries written beside it since are taken in as well.
ScanCache read_scan_cache(const std::filesystem::path& root);
// Best effort: a cache that cannot be written only costs the next pass its shortcut. With few
// entries changed since the whole file, only those are written; `cache` then matches the files.
void write_scan_cache(const std::filesystem::path& root, ScanCache& cache);

}  // namespace korvane::sync
