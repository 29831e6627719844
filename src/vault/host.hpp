// What the vault needs from the rest of the application: events to the page, the asset
// protocol's scope, and the configuration's record of the open vault. The shell and the
// configuration fill this in at start-up; tests put recorders in its place.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "vault/info.hpp"

namespace korvane::vault {

struct VaultHost {
    // Delivers an event with its compact JSON payload to every web view; callable from any
    // thread. A failure is ignored by every caller in this module.
    std::function<Status(std::string_view name, std::string_view payload_json)> emit;
    // Lets the asset protocol serve `folder` and everything below it.
    std::function<Status(const std::filesystem::path& folder)> allow_asset_directory;
    // Stores the open vault (or none) as the configuration's `vault`, as one load-modify-save
    // under the configuration lock.
    std::function<Status(const std::optional<VaultInfo>& vault)> remember_vault;
    // The configuration's `ui.language`; nothing when the configuration cannot be read.
    std::function<std::optional<std::string>()> ui_language;
    // Empties the vault trash of entries older than 30 days; the outcome is ignored.
    std::function<void(const std::filesystem::path& root)> purge_trash;
    // Whether a sync pass (or a clean-up or binding) holds the vault; closing, moving and
    // deleting it are refused meanwhile. Unset: never.
    std::function<bool()> sync_in_progress;
};

// Calls through the hooks that are set; an unset hook does nothing and succeeds.
Status host_emit(const VaultHost& host, std::string_view name, std::string_view payload_json);
Status host_allow_assets(const VaultHost& host, const std::filesystem::path& folder);
Status host_remember_vault(const VaultHost& host, const std::optional<VaultInfo>& vault);
std::optional<std::string> host_ui_language(const VaultHost& host);
bool host_sync_in_progress(const VaultHost& host);

// Points `remember_vault` and `ui_language` at config.json in the application's folder.
void use_app_config(VaultHost& host);

}  // namespace korvane::vault
