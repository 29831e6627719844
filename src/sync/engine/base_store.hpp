// The vault's own sync files in `.korvane`: base and pending manifests per target, and this
// installation's device id in `sync-state.json`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sync/engine/manifest.hpp"

namespace korvane::sync {

namespace fs = std::filesystem;

// None when the file does not exist. A file the reader refuses is copied beside it as
// "….json.bak" and gives Sync "Sync manifest is corrupt: …"; the pass recognises that word.
Result<std::optional<Manifest>> read_manifest_file(const fs::path& path);
// The same in two steps, for a caller that compares the text with another: the file's bytes
// (none when it does not exist), then the manifest they hold, read as above.
Result<std::optional<std::string>> read_manifest_file_bytes(const fs::path& path);
Result<Manifest> manifest_from_file_bytes(const fs::path& path, std::string_view bytes);
// A base manifest's text as read from its file, with nothing kept aside when it does not read.
Result<Manifest> read_manifest_text(std::string_view text);
// Written whole through a ".manifest.{uuid}.tmp" file and `fs_replace`.
Status write_manifest_file(const Manifest& manifest, const fs::path& path);
// The same for a manifest's text made already (the pretty form).
Status write_manifest_text(std::string_view text, const fs::path& path);

// `fs_replace` of the base by the pending base, the replaced file closed on another thread:
// freeing a large base may wait on the disk, and the pass need not.
Status replace_base(const fs::path& pending, const fs::path& base);

// "manifest.{target}.json" (or the older "manifest.json" with an empty target).
fs::path base_manifest_path(const fs::path& vault_root, std::string_view target_key);
fs::path pending_manifest_path(const fs::path& vault_root, std::string_view target_key);
bool has_base_manifest(const fs::path& vault_root, std::string_view target_key);

// The device id kept in `korvane_dir`/sync-state.json, created (and an unusable file kept as
// sync-state.json.bak) when there is none.
Result<std::string> load_or_create_sync_state(const fs::path& korvane_dir);

// The first 4 bytes of SHA-256 as 8 hex digits: stands for paths and blob names in log lines.
std::string short_log_hash(std::string_view bytes);

}  // namespace korvane::sync
