/*
 * Turns the vault records into JSON text and calls the optional hooks of a `VaultHost`. Each
 * wrapper replaces an empty hook with a neutral answer, so callers never test for one.
 * `use_app_config` fills two of those hooks with versions that keep their data in the application
 * configuration.
 */
#include "vault/info.hpp"

#include <fmt/format.h>

#include "base/json/json.hpp"
#include "config/config.hpp"
#include "os/folders.hpp"
#include "vault/host.hpp"

namespace korvane::vault {

std::string to_json(const VaultInfo& info) {
    return json::to_string(info);
}

std::string to_json(const VaultProbe& probe) {
    return json::to_string(probe);
}

std::string to_json(const BackupResult& result) {
    return json::to_string(result);
}

Status host_emit(const VaultHost& host, std::string_view name, std::string_view payload_json) {
    return host.emit ? host.emit(name, payload_json) : Status{};
}

Status host_allow_assets(const VaultHost& host, const std::filesystem::path& folder) {
    return host.allow_asset_directory ? host.allow_asset_directory(folder) : Status{};
}

Status host_remember_vault(const VaultHost& host, const std::optional<VaultInfo>& vault) {
    return host.remember_vault ? host.remember_vault(vault) : Status{};
}

std::optional<std::string> host_ui_language(const VaultHost& host) {
    return host.ui_language ? host.ui_language() : std::nullopt;
}

// An empty hook counts as no sync running, so move, delete and close then go ahead.
bool host_sync_in_progress(const VaultHost& host) {
    return host.sync_in_progress && host.sync_in_progress();
}

void use_app_config(VaultHost& host) {
    // Captures nothing and looks the data folder up at each call; `nullopt` clears the remembered
    // vault.
    host.remember_vault = [](const std::optional<VaultInfo>& vault) -> Status {
        const fs::path dir = TRY(os::app_data_dir());
        TRY(with_config_locked(dir, [&](AppConfig& config) {
            config.vault = vault;
            return Status{};
        }));
        return {};
    };
    // A missing folder or an unreadable configuration gives no language rather than an error.
    host.ui_language = []() -> std::optional<std::string> {
        auto dir = os::app_data_dir();
        if (!dir) return std::nullopt;
        auto loaded = load_config(*dir);
        if (!loaded) return std::nullopt;
        return loaded->config.ui.language;
    };
}

}  // namespace korvane::vault
