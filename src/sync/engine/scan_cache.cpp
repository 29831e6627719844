#include "sync/engine/scan_cache.hpp"

#include <sys/stat.h>

#include "base/fs/fsutil.hpp"

namespace korvane::sync {

namespace {

// A file changed less than this before a scan started may change again within the same
// time stamp after it was read, so it is read again next time.
constexpr std::int64_t kRacyNs = 2'000'000'000;

std::int64_t ns_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::filesystem::path scan_cache_path(const std::filesystem::path& root) {
    return root / ".korvane" / "sync-scan-cache.json";
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                     ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

const CachedNote* reuse(const ScanCache& cache, const std::string& rel, const FileStamp& stamp) {
    auto it = cache.notes.find(rel);
    if (it == cache.notes.end() || it->second.stamp != stamp) return nullptr;
    const std::int64_t settled = cache.scanned_ns - kRacyNs;
    if (stamp.mtime_ns >= settled || stamp.ctime_ns >= settled) return nullptr;
    return &it->second;
}

ScanCache read_scan_cache(const std::filesystem::path& root) {
    auto bytes = read_whole_file(scan_cache_path(root), false);
    if (!bytes) return {};
    auto cache = json::read_text<ScanCache>(*bytes);
    return cache ? std::move(*cache) : ScanCache{};
}

void write_scan_cache(const std::filesystem::path& root, const ScanCache& cache) {
    if (!cache.dirty) return;
    (void)write_file_atomic(scan_cache_path(root), json::to_string(cache));
}

}  // namespace korvane::sync
