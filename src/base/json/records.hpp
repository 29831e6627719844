// Records that many commands and events return, with their JSON form for the front end.
// Keys, their order and which keys may be left out are part of the front end's contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

// A member added here joins the comparison by itself, but reaches the JSON only when it is also
// listed in the description below.
struct VaultInfo {
    std::string root;
    std::string name;
    std::uint32_t note_count = 0;
    std::uint32_t folder_count = 0;
    friend bool operator==(const VaultInfo&, const VaultInfo&) = default;
};
// Defines a json_describe overload in the surrounding namespace, where argument-dependent lookup
// finds it, so the macro belongs in korvane and after the struct whose members it points to. The
// field list, not the struct's layout, sets the key order, and keys are spelled by hand: renaming
// note_count leaves noteCount as it was.
KORVANE_JSON_RECORD(VaultInfo,
                    json::record<VaultInfo>("VaultInfo", json::field("root", &VaultInfo::root),
                                            json::field("name", &VaultInfo::name),
                                            json::field("noteCount", &VaultInfo::note_count),
                                            json::field("folderCount", &VaultInfo::folder_count)));

// A note or folder after it was created, renamed or moved.
struct MovedEntry {
    std::string rel;
    std::string name;
    std::string parent_rel;
};
KORVANE_JSON_RECORD(MovedEntry,
                    json::record<MovedEntry>("MovedEntry", json::field("rel", &MovedEntry::rel),
                                             json::field("name", &MovedEntry::name),
                                             json::field("parentRel", &MovedEntry::parent_rel)));

struct TaskItem {
    std::string id;
    std::string rel;
    std::string note_title;
    std::string folder_rel;
    std::uint32_t line_number = 0;
    std::string raw_line;
    std::string text;
    bool completed = false;
    std::optional<std::string> due_date;
    std::optional<std::string> due_time;
    std::vector<std::string> tags;

    friend bool operator==(const TaskItem&, const TaskItem&) = default;
};
// dueDate and dueTime lack omit_empty, so a task without them still has both keys, with null as
// the value. IndexEntry treats its optionals the other way round and leaves the key out.
KORVANE_JSON_RECORD(TaskItem,
                    json::record<TaskItem>("TaskItem", json::field("id", &TaskItem::id),
                                           json::field("rel", &TaskItem::rel),
                                           json::field("noteTitle", &TaskItem::note_title),
                                           json::field("folderRel", &TaskItem::folder_rel),
                                           json::field("lineNumber", &TaskItem::line_number),
                                           json::field("rawLine", &TaskItem::raw_line),
                                           json::field("text", &TaskItem::text),
                                           json::field("completed", &TaskItem::completed),
                                           json::field("dueDate", &TaskItem::due_date),
                                           json::field("dueTime", &TaskItem::due_time),
                                           json::field("tags", &TaskItem::tags)));

// One entry of the vault tree; `kind` is "folder" or "note", copied as it stands.
struct TreeNode {
    std::string kind;
    std::string name;
    std::string rel;
    // std::vector accepts an element type that is still being defined; a plain TreeNode member
    // would not compile. Each tree level adds two nesting levels to the JSON, an object and its
    // children array, so against the 127 that Reader documents, 63 levels of nodes reach depth 126
    // and a 64th would need 128.
    std::vector<TreeNode> children;
    std::string updated_at;
    std::uint64_t size = 0;
};
// Recursion needs no entry of its own: children is a plain field whose elements use this same
// description. No flag drops its key, so a leaf is written with an empty array.
KORVANE_JSON_RECORD(TreeNode,
                    json::record<TreeNode>("TreeNode", json::field("kind", &TreeNode::kind),
                                           json::field("name", &TreeNode::name),
                                           json::field("rel", &TreeNode::rel),
                                           json::field("children", &TreeNode::children),
                                           json::field("updatedAt", &TreeNode::updated_at),
                                           json::field("size", &TreeNode::size)));

// The stored form of a sync location; secrets live in the credential store, never here.
struct StoredLocalFolder {
    std::string path;
    // Each alternative has its own == because std::variant can be compared only when all of its
    // alternatives can, and SyncConfig compares its target that way.
    friend bool operator==(const StoredLocalFolder&, const StoredLocalFolder&) = default;
};
struct StoredWebdav {
    std::string url;
    std::string username;
    friend bool operator==(const StoredWebdav&, const StoredWebdav&) = default;
};
struct StoredGoogleDrive {
    std::string email;
    friend bool operator==(const StoredGoogleDrive&, const StoredGoogleDrive&) = default;
};
// Same shape as StoredGoogleDrive, but it has to be a type of its own: the json_describe overload
// is picked by type, and std::get by type works only when the alternative occurs once.
struct StoredDropbox {
    std::string email;
    friend bool operator==(const StoredDropbox&, const StoredDropbox&) = default;
};
struct StoredKorvaneCloud {
    std::string account_email;
    std::string vault_id;
    friend bool operator==(const StoredKorvaneCloud&, const StoredKorvaneCloud&) = default;
};
// The text before :: is the part that Tagged::named replaces in reading errors, so all five
// alternatives share it. None of them may have a field with the key kind, since that key carries
// the tag in the same object.
KORVANE_JSON_RECORD(StoredLocalFolder,
                    json::variant_record<StoredLocalFolder>("StoredSyncTarget::LocalFolder",
                                                            json::field("path",
                                                                        &StoredLocalFolder::path)));
KORVANE_JSON_RECORD(StoredWebdav,
                    json::variant_record<StoredWebdav>("StoredSyncTarget::Webdav",
                                                       json::field("url", &StoredWebdav::url),
                                                       json::field("username",
                                                                   &StoredWebdav::username)));
KORVANE_JSON_RECORD(StoredGoogleDrive, json::variant_record<StoredGoogleDrive>(
                                           "StoredSyncTarget::GoogleDrive",
                                           json::field("email", &StoredGoogleDrive::email)));
KORVANE_JSON_RECORD(StoredDropbox,
                    json::variant_record<StoredDropbox>("StoredSyncTarget::Dropbox",
                                                        json::field("email",
                                                                    &StoredDropbox::email)));
KORVANE_JSON_RECORD(StoredKorvaneCloud,
                    json::variant_record<StoredKorvaneCloud>(
                        "StoredSyncTarget::KorvaneCloud",
                        json::field("accountEmail", &StoredKorvaneCloud::account_email),
                        json::field("vaultId", &StoredKorvaneCloud::vault_id)));

using StoredSyncTarget = std::variant<StoredLocalFolder, StoredWebdav, StoredGoogleDrive,
                                      StoredDropbox, StoredKorvaneCloud>;
// The alias is a std::variant, yet lookup still reaches korvane through the alternatives in its
// template arguments. Tags pair with alternatives by position: index 1 is StoredWebdav, so it is
// written as an object with kind set to webdav, then url and username. Adding, removing or moving
// an alternative means the same change here. Too many tags fail to compile, but too few do not,
// because the array default-fills the rest.
KORVANE_JSON_RECORD(StoredSyncTarget,
                    json::tagged<StoredSyncTarget>("StoredSyncTarget", "kind",
                                                   {"localFolder", "webdav", "googleDrive",
                                                    "dropbox", "korvaneCloud"}));

// The `sync` section of the configuration.
struct SyncConfig {
    // The optional is what expresses having no target: a default-built variant already holds its
    // first alternative, a StoredLocalFolder with an empty path.
    std::optional<StoredSyncTarget> target;
    std::uint32_t interval_minutes = 0;
    std::optional<std::string> last_synced_at;
    std::optional<std::string> bound_vault_id;
    friend bool operator==(const SyncConfig&, const SyncConfig&) = default;
};
// with_defaults returns a changed copy, so it has to be chained onto the returned expression. It
// covers all four fields on reading: an object holding only intervalMinutes 15 gives that interval
// and leaves the other three unset. Writing is not affected, and with no omit_empty here unset
// members still appear as keys.
KORVANE_JSON_RECORD(SyncConfig, json::record<SyncConfig>(
                                    "SyncConfig", json::field("target", &SyncConfig::target),
                                    json::field("intervalMinutes", &SyncConfig::interval_minutes),
                                    json::field("lastSyncedAt", &SyncConfig::last_synced_at),
                                    json::field("boundVaultId", &SyncConfig::bound_vault_id))
                                    .with_defaults());

// Has no ==, and neither has SyncRename; both would need one before SyncReport could be given a
// working defaulted ==.
struct SyncConflict {
    std::string original_rel;
    std::string copy_rel;
};
KORVANE_JSON_RECORD(SyncConflict,
                    json::record<SyncConflict>("SyncConflict",
                                               json::field("originalRel",
                                                           &SyncConflict::original_rel),
                                               json::field("copyRel", &SyncConflict::copy_rel)));

struct SyncRename {
    std::string id;
    std::string from_rel;
    std::string to_rel;
};
KORVANE_JSON_RECORD(SyncRename,
                    json::record<SyncRename>("SyncRename", json::field("id", &SyncRename::id),
                                             json::field("fromRel", &SyncRename::from_rel),
                                             json::field("toRel", &SyncRename::to_rel)));

// The result of one sync pass.
struct SyncReport {
    // Nothing in the type ties downloaded to the length of downloaded_paths, so code that fills a
    // report sets both.
    std::uint64_t uploaded = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t deleted = 0;
    std::vector<SyncConflict> conflicts;
    std::vector<SyncRename> renames;
    std::vector<std::string> skipped;
    std::vector<std::string> downloaded_paths;
};
// No field is marked omit_empty, so a pass that changed nothing still gives three zeros and four
// empty arrays.
KORVANE_JSON_RECORD(SyncReport, json::record<SyncReport>(
                                    "SyncReport", json::field("uploaded", &SyncReport::uploaded),
                                    json::field("downloaded", &SyncReport::downloaded),
                                    json::field("deleted", &SyncReport::deleted),
                                    json::field("conflicts", &SyncReport::conflicts),
                                    json::field("renames", &SyncReport::renames),
                                    json::field("skipped", &SyncReport::skipped),
                                    json::field("downloadedPaths", &SyncReport::downloaded_paths)));

struct IndexLink {
    std::string target;
    std::string kind;  // "wiki" or "md"

    // IndexEntry's defaulted == compares links and headings element by element, so this type and
    // IndexHeading need their own.
    friend bool operator==(const IndexLink&, const IndexLink&) = default;
};
KORVANE_JSON_RECORD(IndexLink,
                    json::record<IndexLink>("IndexLink", json::field("target", &IndexLink::target),
                                            json::field("kind", &IndexLink::kind)));

struct IndexHeading {
    std::uint8_t level = 0;
    std::string text;

    friend bool operator==(const IndexHeading&, const IndexHeading&) = default;
};
KORVANE_JSON_RECORD(IndexHeading,
                    json::record<IndexHeading>("IndexHeading",
                                               json::field("level", &IndexHeading::level),
                                               json::field("text", &IndexHeading::text)));

// The index record of one note. The optional members, an empty alias list and a shown task
// list are left out of the JSON; the front end reads a missing key as "none".
struct IndexEntry {
    std::string rel;
    std::string title;
    std::optional<std::string> icon;
    std::optional<std::string> header_image;
    std::optional<std::uint32_t> cover_y;
    // Three states survive in the JSON: true, false and unset. A set false is still written
    // because omit_empty looks at whether the optional is set; the plain bool tasks_hidden, by
    // contrast, drops its key when false.
    std::optional<bool> cover_grayscale;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    std::vector<std::string> aliases;
    std::vector<IndexLink> links;
    std::vector<IndexHeading> headings;
    std::uint32_t tasks_done = 0;
    std::uint32_t tasks_total = 0;
    bool tasks_hidden = false;
    std::uint32_t words = 0;
    bool blank = false;
    std::int64_t updated_ms = 0;
    std::uint64_t size = 0;

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};
// omit_empty and defaulted act in opposite directions: the first may drop the key on writing, the
// second accepts its absence on reading. aliases and tasksHidden carry both, so an entry written
// with no aliases can be read back. tags has neither flag, so an entry without tags still carries
// an empty array.
KORVANE_JSON_RECORD(
    IndexEntry,
    json::record<IndexEntry>(
        "IndexEntry", json::field("rel", &IndexEntry::rel),
        json::field("title", &IndexEntry::title),
        json::field("icon", &IndexEntry::icon, json::omit_empty),
        json::field("headerImage", &IndexEntry::header_image, json::omit_empty),
        json::field("coverY", &IndexEntry::cover_y, json::omit_empty),
        json::field("coverGrayscale", &IndexEntry::cover_grayscale, json::omit_empty),
        json::field("category", &IndexEntry::category, json::omit_empty),
        json::field("tags", &IndexEntry::tags),
        json::field("aliases", &IndexEntry::aliases, json::omit_empty | json::defaulted),
        json::field("links", &IndexEntry::links), json::field("headings", &IndexEntry::headings),
        json::field("tasksDone", &IndexEntry::tasks_done),
        json::field("tasksTotal", &IndexEntry::tasks_total),
        json::field("tasksHidden", &IndexEntry::tasks_hidden, json::omit_empty | json::defaulted),
        json::field("words", &IndexEntry::words), json::field("blank", &IndexEntry::blank),
        json::field("updatedMs", &IndexEntry::updated_ms), json::field("size", &IndexEntry::size)));

// One entry of the vault trash, as `trash_list` answers it and the trash index stores it.
struct TrashItem {
    std::string id;
    std::string name;
    std::string original_rel;
    std::string deleted_at;
    std::uint64_t size = 0;
    bool is_dir = false;
    std::optional<std::string> preview;  // always written, null when there is none
    friend bool operator==(const TrashItem&, const TrashItem&) = default;
};
// Renaming a key would also stop it matching items already in the stored index; a new field needs
// defaulted if such items are still to be read.
KORVANE_JSON_RECORD(TrashItem,
                    json::record<TrashItem>("TrashItem", json::field("id", &TrashItem::id),
                                            json::field("name", &TrashItem::name),
                                            json::field("originalRel", &TrashItem::original_rel),
                                            json::field("deletedAt", &TrashItem::deleted_at),
                                            json::field("size", &TrashItem::size),
                                            json::field("isDir", &TrashItem::is_dir),
                                            json::field("preview", &TrashItem::preview)));

// Writers of the compact form, each appending one value to the caller's buffer.
void serialize_vault_info(const VaultInfo& info, std::string& out);
// A command's whole reply.
std::string serialize_vault_info_json(const VaultInfo& info);
// Takes a MovedEntry, for notes as well as folders, in spite of the name.
void serialize_folder_entry(const MovedEntry& entry, std::string& out);
void serialize_task_item(const TaskItem& task, std::string& out);
// Writes the node with everything below it, since children is part of its description.
void serialize_tree_node(const TreeNode& node, std::string& out);
void serialize_sync_config(const SyncConfig& config, std::string& out);
void serialize_sync_report(const SyncReport& report, std::string& out);
// The whole list as one array.
void serialize_index_entry(const std::vector<IndexEntry>& entries, std::string& out);
void serialize_trash_item(const TrashItem& item, std::string& out);

}  // namespace korvane
