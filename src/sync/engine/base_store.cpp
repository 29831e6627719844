#include "sync/engine/base_store.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <map>
#include <system_error>
#include <thread>

#include "base/digest.hpp"
#include "base/fs/fsutil.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"

namespace korvane::sync {

namespace {

constexpr std::string_view kKorvaneDir = ".korvane";

struct SyncState {
    std::string device_id;
};
KORVANE_JSON_RECORD(SyncState,
                    json::record<SyncState>("SyncState",
                                            json::field("deviceId", &SyncState::device_id)));

// The base file's counters of versions its records do not show (`Manifest::made`), beside the
// manifest's own members.
struct MadeCounters {
    std::map<std::string, std::uint64_t> made;
};
KORVANE_JSON_RECORD(MadeCounters,
                    json::record<MadeCounters>("MadeCounters",
                                               json::field("made", &MadeCounters::made,
                                                           json::defaulted | json::omit_empty)));

bool metadata_readable(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status);
}

void copy_aside(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

Status write_whole(const fs::path& folder, std::string_view temp_stem, const fs::path& target,
                   std::string_view bytes) {
    const fs::path temp = folder / (std::string(temp_stem) + random_uuid_v4() + ".tmp");
    return write_file_replacing(temp, target, bytes);
}

// The whole file, read straight into a buffer with room to spare after it: the next manifest's
// text is made in that buffer when it differs in a few records, where a new buffer of 20 MB
// would cost the first touch of each of its pages.
constexpr std::size_t kTextRoom = 64 * 1024;

std::expected<std::string, int> read_with_room(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size) + kTextRoom);
        bytes.resize(static_cast<std::size_t>(st.st_size));
    }
    std::size_t got = 0;
    for (;;) {
        // A file that grew while read is read on to its end.
        if (got == bytes.size()) bytes.resize(got + kTextRoom);
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

Result<Manifest> read_manifest_text(std::string_view text) {
    Manifest manifest = TRY(deserialize_manifest(text));
    // Counters that do not read are none: the manifest itself stands.
    if (text.find("\"made\"") != std::string_view::npos)
        if (auto counters = json::read_text<MadeCounters>(text))
            manifest.made = std::move(counters->made);
    return manifest;
}

Result<std::optional<std::string>> read_manifest_file_bytes(const fs::path& path) {
    if (!metadata_readable(path)) return std::optional<std::string>{};
    auto bytes = read_with_room(path);
    if (!bytes) return fail(ErrorKind::Sync, os_error_text(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<Manifest>> read_manifest_file(const fs::path& path) {
    const std::optional<std::string> bytes = TRY(read_manifest_file_bytes(path));
    if (!bytes) return std::optional<Manifest>{};
    return std::optional<Manifest>(TRY(manifest_from_file_bytes(path, *bytes)));
}

Result<Manifest> manifest_from_file_bytes(const fs::path& path, std::string_view bytes) {
    if (auto bad = find_utf8_error(bytes)) return fail(ErrorKind::Sync, utf8_error_text(*bad));
    auto manifest = read_manifest_text(bytes);
    if (!manifest) {
        const std::string& text = manifest.error().detail;
        spdlog::warn("Failed to parse sync manifest: {}. Backing up to {}.bak", text,
                     path_display(path));
        fs::path bak = path;
        bak.replace_extension("json.bak");
        copy_aside(path, bak);
        return fail(ErrorKind::Sync, "Sync manifest is corrupt: " + text + " (backed up to .bak)");
    }
    if (manifest->version != 1)
        return fail(ErrorKind::Sync, "Unsupported manifest version " +
                                         std::to_string(manifest->version) +
                                         " (this app supports 1)");
    return std::move(*manifest);
}

Status write_manifest_file(const Manifest& manifest, const fs::path& path) {
    if (manifest.made.empty())
        return write_manifest_text(serialize_manifest_pretty(manifest), path);
    std::string text;
    text.reserve(pretty_size_estimate(manifest) + 64 * manifest.made.size());
    json::Writer w(text, json::Writer::Style::indented);
    w.begin_object();
    json::write_members(w, manifest);
    json::write_members(w, MadeCounters{manifest.made});
    w.end_object();
    return write_manifest_text(text, path);
}

Status write_manifest_text(std::string_view text, const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return fail(ErrorKind::Io, "Invalid parent directory");
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(io_error(ec));
    return write_whole(parent, ".manifest.", path, text);
}

Status replace_base(const fs::path& pending, const fs::path& base) {
    const int replaced = ::open(base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    Status done = fs_replace(pending, base);
    if (replaced >= 0) close_later(replaced);
    return done;
}

fs::path base_manifest_path(const fs::path& vault_root, std::string_view target_key) {
    const fs::path dir = vault_root / kKorvaneDir;
    return target_key.empty() ? dir / "manifest.json"
                              : dir / ("manifest." + std::string(target_key) + ".json");
}

fs::path pending_manifest_path(const fs::path& vault_root, std::string_view target_key) {
    const fs::path dir = vault_root / kKorvaneDir;
    return target_key.empty() ? dir / "manifest.pending.json"
                              : dir / ("manifest." + std::string(target_key) + ".pending.json");
}

bool has_base_manifest(const fs::path& vault_root, std::string_view target_key) {
    return metadata_readable(base_manifest_path(vault_root, target_key)) ||
           metadata_readable(base_manifest_path(vault_root, ""));
}

Result<std::string> load_or_create_sync_state(const fs::path& korvane_dir) {
    const fs::path file = korvane_dir / "sync-state.json";
    if (metadata_readable(file)) {
        std::expected<std::string, int> bytes;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
            bytes = read_whole_file(file);
            if (bytes && !is_valid_utf8(*bytes)) bytes = std::unexpected(EILSEQ);
            if (bytes) break;
        }
        if (!bytes)
            return fail(ErrorKind::Io,
                        "Failed to read existing sync state: " + os_error_text(bytes.error()));
        auto state = json::read_text<SyncState>(*bytes);
        if (state && !unicode::trim(state->device_id).empty()) return state->device_id;
        copy_aside(file, korvane_dir / "sync-state.json.bak");
    }
    std::error_code ec;
    fs::create_directories(korvane_dir, ec);
    if (ec) return std::unexpected(io_error(ec));
    std::string id = random_uuid_v4();
    TRY(write_whole(korvane_dir, ".sync-state.", file, json::to_indented(SyncState{id})));
    return id;
}

std::string short_log_hash(std::string_view bytes) {
    return sha256_hex(bytes).substr(0, 8);
}

}  // namespace korvane::sync
