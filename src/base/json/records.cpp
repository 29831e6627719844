/*
 * Gives callers plain functions for turning records into JSON, each body only forwarding to the
 * json templates, which pick the codec from the argument's type. Most pass on the caller's buffer
 * for the value to be appended.
 */
#include "base/json/records.hpp"

namespace korvane {

void serialize_vault_info(const VaultInfo& info, std::string& out) {
    json::write(out, info);
}

// Builds its own string, for which to_string reserves 128 bytes before writing.
std::string serialize_vault_info_json(const VaultInfo& info) {
    return json::to_string(info);
}

void serialize_folder_entry(const MovedEntry& entry, std::string& out) {
    json::write(out, entry);
}

void serialize_task_item(const TaskItem& task, std::string& out) {
    json::write(out, task);
}

void serialize_tree_node(const TreeNode& node, std::string& out) {
    json::write(out, node);
}

void serialize_sync_config(const SyncConfig& config, std::string& out) {
    json::write(out, config);
}

void serialize_sync_report(const SyncReport& report, std::string& out) {
    json::write(out, report);
}

void serialize_index_entry(const std::vector<IndexEntry>& entries, std::string& out) {
    json::write(out, entries);
}

void serialize_trash_item(const TrashItem& item, std::string& out) {
    json::write(out, item);
}

}  // namespace korvane
