// The vault trash: deleted notes and folders moved whole into `.trash` at the vault root, named
// "{id}_{name}", with `.trash/index.json` recording where each came from and when. Every
// operation holds the one trash lock; the listing reconciles the index with what is on disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "commands/command.hpp"
#include "trash/item.hpp"

namespace korvane {

namespace fs = std::filesystem;

struct TrashIndex {
    std::vector<TrashItem> items;
    friend bool operator==(const TrashIndex&, const TrashIndex&) = default;
};
KORVANE_JSON_RECORD(TrashIndex, json::record<TrashIndex>("TrashIndex",
                                                         json::field("items", &TrashIndex::items)));

inline constexpr std::size_t kTrashPreviewChars = 140;
inline constexpr std::chrono::seconds kTrashMaxAge{2'592'000};

fs::path trash_dir(const fs::path& vault_root);

// The index, or an empty one when there is none. An index that exists but cannot be read or
// parsed is first set aside as index.corrupt.{uuid}.json, so no later write loses what it
// recorded; when even that fails the read fails with `Io` and nothing may rewrite the index.
// Items whose id or name could lead a payload path out of `.trash` are skipped.
Result<TrashIndex> read_trash_index(const fs::path& vault_root);
// Indented JSON through .index-{uuid}.tmp and fs_replace; creates `.trash` when missing.
Status write_trash_index(const fs::path& vault_root, const TrashIndex& index);

// The item whose id is `id_or_rel`, else the latest deleted whose originalRel is it.
std::optional<std::size_t> find_trash_item(const std::vector<TrashItem>& items,
                                           std::string_view id_or_rel);
fs::path trash_payload_path(const fs::path& trash, const TrashItem& item);
// Links are never followed: a link payload exists as a link and is removed as one.
bool trash_payload_exists(const fs::path& trash, const TrashItem& item);
Status remove_trash_payload(const fs::path& trash, const TrashItem& item);

// The first 140 characters of the trimmed text, with "…" when there was more.
std::string trash_preview(std::string_view text);
// "{stem} (Restored {n}).{ext}", or "{name} (Restored {n})" for folders and names without an
// extension.
std::string restored_name(std::string_view name, bool is_dir, std::uint32_t n);

// The items newest first, after dropping those whose payload is gone and adopting payloads
// the index does not know. Never fails. `list_trash` takes no lock; `list_trash_locked` does.
std::vector<TrashItem> list_trash(const fs::path& vault_root, Clock& clock);
std::vector<TrashItem> list_trash_locked(const fs::path& vault_root, Clock& clock);

// Moves the entry at `rel` into the trash and records it first in the index.
Result<TrashItem> move_to_trash(const fs::path& vault_root, std::string_view rel, Clock& clock);
// Puts an item back at its former path, under "(Restored n)" names when that is taken, and
// answers the vault-relative path where it now is.
Result<std::string> restore_trash_item(const fs::path& vault_root, std::string_view id_or_rel,
                                       Clock& clock);
// Deletes one item for good; no match is success. A payload that cannot be removed keeps its
// item and fails with `Io`.
Status delete_trash_item(const fs::path& vault_root, std::string_view id_or_rel);
// Leaves `.trash` holding only an empty index.
Status empty_trash(const fs::path& vault_root);
// Deletes the items deleted longer than `max_age` ago and answers how many. Nothing is purged
// when an item claims a deletion more than a day ahead of the clock. Never fails.
std::size_t purge_trash(const fs::path& vault_root, std::chrono::nanoseconds max_age, Clock& clock);

struct TrashIdArgs {
    std::string id_or_rel;
};
KORVANE_JSON_RECORD(TrashIdArgs,
                    json::record<TrashIdArgs>("TrashIdArgs",
                                              json::field("idOrRel", &TrashIdArgs::id_or_rel)));

// `trash_list`, `trash_restore`, `trash_delete_permanently` and `trash_empty`.
std::vector<Command> trash_commands();

}  // namespace korvane
