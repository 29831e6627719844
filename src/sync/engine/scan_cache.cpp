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
// The entries changed since the whole file was written, in a small file beside it that holds
// that file's checksum: a pass that read a few notes again does not write all 50,000 entries.
constexpr std::string_view kChangesMagic = "KSD1";
constexpr std::size_t kHeaderBytes = kMagic.size() + sizeof(std::uint64_t);
// Beyond this many changed entries the whole file is written again.
constexpr std::size_t kMaxChanges = 1024;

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
    bool header(std::string_view magic, std::uint64_t* stored = nullptr) {
        if (!rest.starts_with(magic)) return false;
        rest.remove_prefix(magic.size());
        std::uint64_t sum = 0;
        if (!number(sum) || sum != checksum(rest)) return false;
        if (stored) *stored = sum;
        return true;
    }
    // One entry as `put_entry` wrote it.
    bool entry(std::string& rel, CachedNote& note) {
        bool has_id = false;
        if (!text<std::uint32_t>(rel) || !number(note.stamp.size) || !number(note.stamp.inode) ||
            !number(note.stamp.mtime_ns) || !number(note.stamp.ctime_ns) ||
            !text<std::uint16_t>(note.hash) || !flags(has_id, note.settled))
            return false;
        return !has_id || text<std::uint32_t>(note.id.emplace());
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

void put_entry(std::string& out, const std::string& rel, const CachedNote& note) {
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

std::size_t entry_size(const std::string& rel, const CachedNote& note) {
    return rel.size() + note.hash.size() + (note.id ? note.id->size() : 0) + 48;
}

// `out`, begun with a magic and room for the checksum, finished with it and put in place of
// `target`. Neither the file nor its folder is flushed: a cache lost with a power cut only
// costs the next pass a read of every note, and a damaged one reads as none (see `kMagic`).
std::optional<std::uint64_t> put_in_place(std::string& out, const fs::path& target) {
    const std::uint64_t sum = checksum(std::string_view(out).substr(kHeaderBytes));
    for (std::size_t i = 0; i < sizeof sum; ++i)
        out[kMagic.size() + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    const fs::path temp = temp_path_beside(target, "sync-scan-cache");
    if (!write_new_file(temp, out, Durability::Unflushed) || !fs_replace(temp, target))
        return std::nullopt;
    return sum;
}

fs::path changes_path(const fs::path& root) {
    return root / ".korvane" / "sync-scan-cache.changes.bin";
}

// Applies the changes file of `root` to `cache`, read whole from the file whose checksum is
// `whole_sum`; a file made beside another one, or damaged, is left out: the cache is then as
// the whole file had it, which was true of the notes when it was written.
void apply_changes(const fs::path& root, std::uint64_t whole_sum, ScanCache& cache) {
    auto bytes = read_whole_file(changes_path(root), false);
    if (!bytes) return;
    Reading in{*bytes};
    std::uint64_t base = 0, count = 0;
    std::int64_t scanned_ns = 0;
    if (!in.header(kChangesMagic) || !in.number(base) || base != whole_sum ||
        !in.number(scanned_ns) || !in.number(count) || count > kMaxChanges)
        return;
    std::vector<std::pair<std::string, std::optional<CachedNote>>> changes(count);
    for (auto& [rel, note] : changes) {
        bool present = false, unused = false;
        if (!in.flags(present, unused) || unused) return;
        if (present ? !in.entry(rel, note.emplace()) : !in.text<std::uint32_t>(rel)) return;
    }
    if (!in.at_end()) return;
    cache.scanned_ns = scanned_ns;
    for (auto& [rel, note] : changes) {
        cache.changed.insert(rel);
        if (note)
            cache.notes.insert_or_assign(std::move(rel), std::move(*note));
        else
            cache.notes.erase(rel);
    }
}

std::int64_t ns_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::filesystem::path scan_cache_path(const std::filesystem::path& root) {
    return root / ".korvane" / "sync-scan-cache.bin";
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    return file_stamp(path.c_str());
}

std::optional<FileStamp> file_stamp(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                     ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

const CachedNote* reuse(const ScanCache& cache, const CachedNote& entry, const FileStamp& stamp) {
    if (entry.stamp != stamp) return nullptr;
    if (entry.settled) return &entry;
    const std::int64_t settled = cache.scanned_ns - kRacyNs;
    if (stamp.mtime_ns >= settled || stamp.ctime_ns >= settled) return nullptr;
    return &entry;
}

void mark_changed(ScanCache& cache, const std::string& rel) {
    cache.dirty = true;
    if (cache.whole_sum == 0) return;
    if (cache.changed.size() >= kMaxChanges) {
        cache.whole_sum = 0;
        cache.changed.clear();
        return;
    }
    cache.changed.insert(rel);
}

void note_written(ScanCache& cache, std::string rel, CachedNote note) {
    mark_changed(cache, rel);
    cache.notes.insert_or_assign(std::move(rel), std::move(note));
}

void refresh_scan_cache(ScanCache& cache, std::int64_t scanned_ns,
                        const std::vector<FoundNote>& found) {
    cache.scanned_ns = scanned_ns;
    cache.dirty = true;
    auto& notes = cache.notes;
    auto at = notes.begin();
    const auto erase = [&](auto it) {
        mark_changed(cache, it->first);
        return notes.erase(it);
    };
    const std::string* last = nullptr;
    for (const FoundNote& note : found) {
        const std::string& rel = *note.rel;
        if (last && *last == rel) continue;
        last = &rel;
        // Entries of paths the scan no longer found go; found ones lie ahead, as both are in
        // path order.
        while (at != notes.end() && at->first < rel) at = erase(at);
        if (at != notes.end() && at->first == rel) {
            if (note.cached != &at->second) {
                CachedNote now = note.cached ? *note.cached : std::move(*note.fresh);
                if (!(now.stamp == at->second.stamp && now.hash == at->second.hash &&
                      now.id == at->second.id && now.settled == at->second.settled))
                    mark_changed(cache, rel);
                at->second = std::move(now);
            }
            ++at;
        } else {
            mark_changed(cache, rel);
            if (note.cached)
                notes.emplace_hint(at, rel, *note.cached);
            else
                notes.emplace_hint(at, rel, std::move(*note.fresh));
        }
    }
    while (at != notes.end()) at = erase(at);
}

ScanCache read_scan_cache(const std::filesystem::path& root) {
    auto bytes = read_whole_file(scan_cache_path(root), false);
    if (!bytes) return {};
    Reading in{*bytes};
    ScanCache cache;
    std::uint64_t count = 0, whole_sum = 0;
    if (!in.header(kMagic, &whole_sum) || !in.number(cache.scanned_ns) || !in.number(count))
        return {};
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string rel;
        CachedNote note;
        if (!in.entry(rel, note)) return {};
        // Written in order, so each goes at the end.
        if (cache.notes.empty() || std::prev(cache.notes.end())->first < rel)
            cache.notes.emplace_hint(cache.notes.end(), std::move(rel), std::move(note));
        else
            cache.notes.insert_or_assign(std::move(rel), std::move(note));
    }
    if (!in.at_end()) return {};
    std::string().swap(*bytes);
    // A checksum of 0 stands for "no whole file": such a file gets no changes beside it.
    cache.whole_sum = whole_sum;
    if (whole_sum != 0) apply_changes(root, whole_sum, cache);
    return cache;
}

void write_scan_cache(const std::filesystem::path& root, ScanCache& cache) {
    if (!cache.dirty) return;
    if (cache.whole_sum != 0) {
        std::string out(kChangesMagic);
        put(out, std::uint64_t{0});
        put(out, cache.whole_sum);
        put(out, cache.scanned_ns);
        put(out, static_cast<std::uint64_t>(cache.changed.size()));
        // Each a flag (whether the note is there), then its entry or, for one gone, its path.
        for (const std::string& rel : cache.changed) {
            const auto it = cache.notes.find(rel);
            out.push_back(it == cache.notes.end() ? 0 : 1);
            if (it == cache.notes.end())
                put_text<std::uint32_t>(out, rel);
            else
                put_entry(out, rel, it->second);
        }
        if (put_in_place(out, changes_path(root))) cache.dirty = false;
        return;
    }
    std::string out(kMagic);
    put(out, std::uint64_t{0});  // the checksum, once the rest is there
    std::size_t size = kHeaderBytes + 16;
    for (const auto& [rel, note] : cache.notes) size += entry_size(rel, note);
    out.reserve(size);
    put(out, cache.scanned_ns);
    put(out, static_cast<std::uint64_t>(cache.notes.size()));
    for (const auto& [rel, note] : cache.notes) put_entry(out, rel, note);
    const std::optional<std::uint64_t> sum = put_in_place(out, scan_cache_path(root));
    if (!sum) return;
    cache.dirty = false;
    cache.whole_sum = *sum;
    cache.changed.clear();
    // Changes made beside the file this one replaced, and the cache's earlier form, which
    // nothing reads any more.
    std::error_code ec;
    std::filesystem::remove(changes_path(root), ec);
    std::filesystem::remove(root / ".korvane" / "sync-scan-cache.json", ec);
}

}  // namespace korvane::sync
