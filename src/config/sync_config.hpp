// The `sync` section of the configuration and the one record of a sync location, which
// config.json stores and the sync commands receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/json.hpp"

namespace korvane {

// A sync location; secrets live in the credential store, never here. Each kind's reading
// errors name it "StoredSyncTarget::{Kind}" as config.json is read; the sync commands read the
// same record under the name "SyncTarget".
struct LocalFolderTarget {
    std::string path;
    friend bool operator==(const LocalFolderTarget&, const LocalFolderTarget&) = default;
};
struct WebdavTarget {
    std::string url;
    std::string username;
    friend bool operator==(const WebdavTarget&, const WebdavTarget&) = default;
};
struct GoogleDriveTarget {
    std::string email;
    friend bool operator==(const GoogleDriveTarget&, const GoogleDriveTarget&) = default;
};
struct DropboxTarget {
    std::string email;
    friend bool operator==(const DropboxTarget&, const DropboxTarget&) = default;
};
struct KorvaneCloudTarget {
    std::string account_email;
    std::string vault_id;
    friend bool operator==(const KorvaneCloudTarget&, const KorvaneCloudTarget&) = default;
};
KORVANE_JSON_RECORD(LocalFolderTarget,
                    json::variant_record<LocalFolderTarget>("StoredSyncTarget::LocalFolder",
                                                            json::field("path",
                                                                        &LocalFolderTarget::path)));
KORVANE_JSON_RECORD(WebdavTarget,
                    json::variant_record<WebdavTarget>("StoredSyncTarget::Webdav",
                                                       json::field("url", &WebdavTarget::url),
                                                       json::field("username",
                                                                   &WebdavTarget::username)));
KORVANE_JSON_RECORD(GoogleDriveTarget, json::variant_record<GoogleDriveTarget>(
                                           "StoredSyncTarget::GoogleDrive",
                                           json::field("email", &GoogleDriveTarget::email)));
KORVANE_JSON_RECORD(DropboxTarget,
                    json::variant_record<DropboxTarget>("StoredSyncTarget::Dropbox",
                                                        json::field("email",
                                                                    &DropboxTarget::email)));
KORVANE_JSON_RECORD(KorvaneCloudTarget,
                    json::variant_record<KorvaneCloudTarget>(
                        "StoredSyncTarget::KorvaneCloud",
                        json::field("accountEmail", &KorvaneCloudTarget::account_email),
                        json::field("vaultId", &KorvaneCloudTarget::vault_id)));

// The kinds, each beside its `kind` tag: the one list of them.
using SyncTarget = std::variant<LocalFolderTarget, WebdavTarget, GoogleDriveTarget, DropboxTarget,
                                KorvaneCloudTarget>;
KORVANE_JSON_RECORD(SyncTarget, json::tagged<SyncTarget>("StoredSyncTarget", "kind",
                                                         {"localFolder", "webdav", "googleDrive",
                                                          "dropbox", "korvaneCloud"}));

// The `kind` tag of the target.
inline std::string_view sync_target_kind(const SyncTarget& target) {
    return json_describe(json::Tag<SyncTarget>{}).tags[target.index()];
}

// The `sync` section of the configuration.
struct SyncConfig {
    std::optional<SyncTarget> target;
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
