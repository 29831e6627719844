#include "sync/engine/scan_cache.hpp"

#include <sys/stat.h>

#include <iterator>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "base/fs/fsutil.hpp"

namespace korvane::sync {

namespace {

// A file changed less than this before a scan started may change again within the same
// time stamp after it was read, so it is read again next time.
constexpr std::int64_t kRacyNs = 2'000'000'000;

constexpr std::string_view kMagic = "KSC1";

// Numbers are written little-endian whatever the machine, strings with their length first.
template <class N>
void put(std::string& out, N n) {
    auto u = static_cast<std::make_unsigned_t<N>>(n);
    for (std::size_t i = 0; i < sizeof(N); ++i, u >>= 8) out.push_back(static_cast<char>(u & 0xFF));
}

template <class Length>
void put_text(std::string& out, std::string_view text) {
    put(out, static_cast<Length>(text.size()));
    out.append(text);
}

// Every read checks what is left, so a cut or damaged file reads as no cache at all.
struct Reading {
    std::string_view rest;

    bool magic() {
        if (!rest.starts_with(kMagic)) return false;
        rest.remove_prefix(kMagic.size());
        return true;
    }
    template <class N>
    bool number(N& n) {
        if (rest.size() < sizeof(N)) return false;
        std::make_unsigned_t<N> u = 0;
        for (std::size_t i = sizeof(N); i-- > 0;)
            u = static_cast<std::make_unsigned_t<N>>((u << 8) |
                                                     static_cast<unsigned char>(rest[i]));
        rest.remove_prefix(sizeof(N));
        n = static_cast<N>(u);
        return true;
    }
    template <class Length>
    bool text(std::string& out) {
        Length length = 0;
        if (!number(length) || rest.size() < length) return false;
        out.assign(rest.substr(0, length));
        rest.remove_prefix(length);
        return true;
    }
    bool flags(bool& first, bool& second) {
        if (rest.empty() || static_cast<unsigned char>(rest.front()) > 3) return false;
        first = (rest.front() & 1) != 0;
        second = (rest.front() & 2) != 0;
        rest.remove_prefix(1);
        return true;
    }
    bool at_end() const { return rest.empty(); }
};

std::int64_t ns_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::filesystem::path scan_cache_path(const std::filesystem::path& root) {
    return root / ".korvane" / "sync-scan-cache.bin";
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
    if (it->second.settled) return &it->second;
    const std::int64_t settled = cache.scanned_ns - kRacyNs;
    if (stamp.mtime_ns >= settled || stamp.ctime_ns >= settled) return nullptr;
    return &it->second;
}

void refresh_scan_cache(ScanCache& cache, std::int64_t scanned_ns,
                        const std::vector<FoundNote>& found) {
    cache.scanned_ns = scanned_ns;
    cache.dirty = true;
    auto& notes = cache.notes;
    auto at = notes.begin();
    const std::string* last = nullptr;
    for (const FoundNote& note : found) {
        const std::string& rel = *note.rel;
        if (last && *last == rel) continue;
        last = &rel;
        // Entries of paths the scan no longer found go; found ones lie ahead, as both are in
        // path order.
        while (at != notes.end() && at->first < rel) at = notes.erase(at);
        if (at != notes.end() && at->first == rel) {
            if (note.cached != &at->second)
                at->second = note.cached ? *note.cached : std::move(*note.fresh);
            ++at;
        } else if (note.cached) {
            notes.emplace_hint(at, rel, *note.cached);
        } else {
            notes.emplace_hint(at, rel, std::move(*note.fresh));
        }
    }
    notes.erase(at, notes.end());
}

ScanCache read_scan_cache(const std::filesystem::path& root) {
    auto bytes = read_whole_file(scan_cache_path(root), false);
    if (!bytes) return {};
    Reading in{*bytes};
    ScanCache cache;
    std::uint64_t count = 0;
    if (!in.magic() || !in.number(cache.scanned_ns) || !in.number(count)) return {};
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string rel;
        CachedNote note;
        bool has_id = false;
        if (!in.text<std::uint32_t>(rel) || !in.number(note.stamp.size) ||
            !in.number(note.stamp.inode) || !in.number(note.stamp.mtime_ns) ||
            !in.number(note.stamp.ctime_ns) || !in.text<std::uint16_t>(note.hash) ||
            !in.flags(has_id, note.settled))
            return {};
        if (has_id && !in.text<std::uint32_t>(note.id.emplace())) return {};
        // Written in order, so each goes at the end.
        if (cache.notes.empty() || std::prev(cache.notes.end())->first < rel)
            cache.notes.emplace_hint(cache.notes.end(), std::move(rel), std::move(note));
        else
            cache.notes.insert_or_assign(std::move(rel), std::move(note));
    }
    if (!in.at_end()) return {};
    return cache;
}

void write_scan_cache(const std::filesystem::path& root, const ScanCache& cache) {
    if (!cache.dirty) return;
    std::string out(kMagic);
    std::size_t size = out.size() + 16;
    for (const auto& [rel, note] : cache.notes)
        size += rel.size() + note.hash.size() + (note.id ? note.id->size() : 0) + 48;
    out.reserve(size);
    put(out, cache.scanned_ns);
    put(out, static_cast<std::uint64_t>(cache.notes.size()));
    for (const auto& [rel, note] : cache.notes) {
        put_text<std::uint32_t>(out, rel);
        put(out, note.stamp.size);
        put(out, note.stamp.inode);
        put(out, note.stamp.mtime_ns);
        put(out, note.stamp.ctime_ns);
        put_text<std::uint16_t>(out, note.hash);
        // Whether an id follows, and whether the note was settled when written.
        out.push_back(static_cast<char>((note.id ? 1 : 0) | (note.settled ? 2 : 0)));
        if (note.id) put_text<std::uint32_t>(out, *note.id);
    }
    if (write_file_atomic(scan_cache_path(root), out)) {
        // The cache's earlier form, which nothing reads any more.
        std::error_code ec;
        std::filesystem::remove(root / ".korvane" / "sync-scan-cache.json", ec);
    }
}

}  // namespace korvane::sync
