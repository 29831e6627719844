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

// The cache is written without a flush: after a power cut its file may be cut short or hold
// blocks of an earlier one. A checksum of everything after it, right after the magic, tells
// such a file from a whole one. Caches of the first form ("KSC1", without it) are not read: the
// pass after an update reads every note once.
constexpr std::string_view kMagic = "KSC2";
constexpr std::size_t kHeaderBytes = kMagic.size() + sizeof(std::uint64_t);

constexpr std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

std::uint64_t load64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// A 64-bit checksum in four independent lanes of multiply-rotate rounds, so that 8 MB take
// about a millisecond; it guards against damage, not against anyone forging a cache.
std::uint64_t checksum(std::string_view bytes) {
    constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL, kP2 = 0xC2B2AE3D27D4EB4FULL;
    const auto round = [](std::uint64_t acc, std::uint64_t in) {
        return rotl(acc + in * kP2, 31) * kP1;
    };
    std::uint64_t lane[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 32; p += 32, left -= 32)
        for (int i = 0; i < 4; ++i) lane[i] = round(lane[i], load64(p + 8 * i));
    std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
    for (const std::uint64_t l : lane) h = (h ^ round(0, l)) * kP1 + 0x85EBCA77C2B2AE63ULL;
    h += bytes.size();
    for (; left >= 8; p += 8, left -= 8)
        h = rotl(h ^ round(0, load64(p)), 27) * kP1 + 0x85EBCA77C2B2AE63ULL;
    for (; left > 0; ++p, --left)
        h = rotl(h ^ (static_cast<unsigned char>(*p) * 0x27D4EB2F165667C5ULL), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= 0x165667B19E3779F9ULL;
    return h ^ (h >> 32);
}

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

    // The magic, then the checksum of all that follows it.
    bool header() {
        if (!rest.starts_with(kMagic)) return false;
        rest.remove_prefix(kMagic.size());
        std::uint64_t sum = 0;
        return number(sum) && sum == checksum(rest);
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
    if (!in.header() || !in.number(cache.scanned_ns) || !in.number(count)) return {};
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
    put(out, std::uint64_t{0});  // the checksum, once the rest is there
    std::size_t size = kHeaderBytes + 16;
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
    const std::uint64_t sum = checksum(std::string_view(out).substr(kHeaderBytes));
    for (std::size_t i = 0; i < sizeof sum; ++i)
        out[kMagic.size() + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    // Neither the file nor its folder is flushed: a cache lost with a power cut only costs the
    // next pass a read of every note, and a damaged one reads as none (see `kMagic`).
    const fs::path target = scan_cache_path(root);
    const fs::path temp = temp_path_beside(target, "sync-scan-cache");
    if (!write_new_file(temp, out, Durability::Unflushed)) return;
    if (fs_replace(temp, target)) {
        // The cache's earlier form, which nothing reads any more.
        std::error_code ec;
        std::filesystem::remove(root / ".korvane" / "sync-scan-cache.json", ec);
    }
}

}  // namespace korvane::sync
