// The `sync` section of the configuration and the stored form of a sync location.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json/json.hpp"

namespace korvane {

// The stored form of a sync location; secrets live in the credential store, never here.
struct StoredLocalFolder {
    std::string path;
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
struct StoredDropbox {
    std::string email;
    friend bool operator==(const StoredDropbox&, const StoredDropbox&) = default;
};
struct StoredKorvaneCloud {
    std::string account_email;
    std::string vault_id;
    friend bool operator==(const StoredKorvaneCloud&, const StoredKorvaneCloud&) = default;
};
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
KORVANE_JSON_RECORD(StoredSyncTarget,
                    json::tagged<StoredSyncTarget>("StoredSyncTarget", "kind",
                                                   {"localFolder", "webdav", "googleDrive",
                                                    "dropbox", "korvaneCloud"}));

// The `sync` section of the configuration.
struct SyncConfig {
    std::optional<StoredSyncTarget> target;
    std::uint32_t interval_minutes = 0;
    std::optional<std::string> last_synced_at;
    std::optional<std::string> bound_vault_id;
    friend bool operator==(const SyncConfig&, const SyncConfig&) = default;
};
KORVANE_JSON_RECORD(SyncConfig, json::record<SyncConfig>(
                                    "SyncConfig", json::field("target", &SyncConfig::target),
                                    json::field("intervalMinutes", &SyncConfig::interval_minutes),
                                    json::field("lastSyncedAt", &SyncConfig::last_synced_at),
                                    json::field("boundVaultId", &SyncConfig::bound_vault_id))
                                    .with_defaults());

}  // namespace korvane
