// Sync targets as the commands receive them, their identity (which names the base manifests and
// decides whether a vault was already synced with a location) and the provider built for one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/sync_config.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// The command argument: the stored form's shape under its own name, which the reader's
// messages use.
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
                    json::variant_record<LocalFolderTarget>("SyncTarget::LocalFolder",
                                                            json::field("path",
                                                                        &LocalFolderTarget::path)));
KORVANE_JSON_RECORD(WebdavTarget, json::variant_record<WebdavTarget>(
                                      "SyncTarget::Webdav", json::field("url", &WebdavTarget::url),
                                      json::field("username", &WebdavTarget::username)));
KORVANE_JSON_RECORD(GoogleDriveTarget, json::variant_record<GoogleDriveTarget>(
                                           "SyncTarget::GoogleDrive",
                                           json::field("email", &GoogleDriveTarget::email)));
KORVANE_JSON_RECORD(DropboxTarget,
                    json::variant_record<DropboxTarget>("SyncTarget::Dropbox",
                                                        json::field("email",
                                                                    &DropboxTarget::email)));
KORVANE_JSON_RECORD(KorvaneCloudTarget,
                    json::variant_record<KorvaneCloudTarget>(
                        "SyncTarget::KorvaneCloud",
                        json::field("accountEmail", &KorvaneCloudTarget::account_email),
                        json::field("vaultId", &KorvaneCloudTarget::vault_id)));

using SyncTarget = std::variant<LocalFolderTarget, WebdavTarget, GoogleDriveTarget, DropboxTarget,
                                KorvaneCloudTarget>;
KORVANE_JSON_RECORD(SyncTarget, json::tagged<SyncTarget>("SyncTarget", "kind",
                                                         {"localFolder", "webdav", "googleDrive",
                                                          "dropbox", "korvaneCloud"}));

// Both forms carry the same kind and fields unchanged.
StoredSyncTarget to_stored(const SyncTarget& target);
SyncTarget from_stored(const StoredSyncTarget& target);

// 16 lower-case hex digits: the start of SHA-256 over tag, normalised value and suffix.
std::string target_identity(const SyncTarget& target);

// Same kind and every field equal byte for byte.
bool sync_target_eq(const SyncTarget& a, const SyncTarget& b);

// The authority of the address (after any "://", up to '/', '?' or '#') holds an '@'.
bool url_has_user_info(std::string_view address);

// A new provider for `target`. Kinds without a provider in this build fail with `Sync`.
Result<std::unique_ptr<SyncProvider>> build_provider(const SyncTarget& target);

// Builds the provider of a Korvane Cloud target. Installed at set-up by the code that owns the
// account session, whose credential store and token renewal it shares; until then (and after
// an empty one is installed) the kind is not available.
using CloudProviderFactory =
    std::function<Result<std::unique_ptr<SyncProvider>>(const KorvaneCloudTarget&)>;
void set_cloud_provider_factory(CloudProviderFactory factory);

}  // namespace korvane::sync
