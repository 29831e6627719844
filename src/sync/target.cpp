#include "sync/target.hpp"

#include <mutex>
#include <type_traits>

#include "base/digest.hpp"
#include "base/json/json.hpp"
#include "base/text/unicode.hpp"
#include "sync/providers/dropbox/dropbox_provider.hpp"
#include "sync/providers/gdrive/gdrive_provider.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "sync/providers/webdav/address.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kTags[] = {"localFolder", "webdav", "googleDrive", "dropbox",
                                      "korvaneCloud"};

std::string folder_value(std::string_view path) {
    std::string_view trimmed = unicode::trim(path);
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.remove_suffix(1);
    std::string out(trimmed);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string email_value(std::string_view email) {
    std::string out(unicode::trim(email));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool blank(std::string_view text) {
    return unicode::trim(text).empty();
}

std::mutex g_cloud_factory_mutex;
CloudProviderFactory g_cloud_factory;

CloudProviderFactory cloud_factory() {
    std::lock_guard lock(g_cloud_factory_mutex);
    return g_cloud_factory;
}

}  // namespace

// The two forms write the same JSON, so each reads what the other writes.
StoredSyncTarget to_stored(const SyncTarget& target) {
    return *json::read_text<StoredSyncTarget>(json::to_string(target));
}

SyncTarget from_stored(const StoredSyncTarget& target) {
    return *json::read_text<SyncTarget>(json::to_string(target));
}

std::string target_identity(const SyncTarget& target) {
    std::string text(kTags[target.index()]);
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, LocalFolderTarget>) {
                text += folder_value(t.path);
            } else if constexpr (std::is_same_v<T, WebdavTarget>) {
                text += normalize_webdav_url(t.url);
            } else if constexpr (std::is_same_v<T, KorvaneCloudTarget>) {
                text += email_value(t.account_email);
                text += t.vault_id;
            } else {
                text += email_value(t.email);
            }
        },
        target);
    return sha256_hex(text).substr(0, 16);
}

bool sync_target_eq(const SyncTarget& a, const SyncTarget& b) {
    return a == b;
}

bool url_has_user_info(std::string_view address) {
    std::string_view rest = unicode::trim(address);
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return authority.find('@') != std::string_view::npos;
}

Result<std::unique_ptr<SyncProvider>> build_provider(const SyncTarget& target) {
    if (const auto* folder = std::get_if<LocalFolderTarget>(&target)) {
        if (blank(folder->path)) return fail(ErrorKind::Sync, "Choose a folder to sync into.");
        return std::make_unique<LocalFolderProvider>(folder->path);
    }
    if (const auto* webdav = std::get_if<WebdavTarget>(&target)) {
        if (blank(webdav->url)) return fail(ErrorKind::Sync, "Enter the server address.");
        if (blank(webdav->username)) return fail(ErrorKind::Sync, "Enter the account name.");
        auto provider = TRY(load_webdav_provider(webdav->url, webdav->username));
        return std::unique_ptr<SyncProvider>(std::move(provider));
    }
    if (const auto* drive = std::get_if<GoogleDriveTarget>(&target)) {
        if (blank(drive->email))
            return fail(ErrorKind::Sync, "Google Drive account email is missing.");
        return build_google_drive_provider(TRY(load_google_tokens(drive->email)));
    }
    if (const auto* box = std::get_if<DropboxTarget>(&target)) {
        if (blank(box->email)) return fail(ErrorKind::Sync, "Dropbox account email is missing.");
        return open_dropbox_provider(box->email);
    }
    if (const auto* cloud = std::get_if<KorvaneCloudTarget>(&target))
        if (auto factory = cloud_factory()) return factory(*cloud);
    return fail(ErrorKind::Sync, "Syncing with " + std::string(kTags[target.index()]) +
                                     " is not available in this build.");
}

void set_cloud_provider_factory(CloudProviderFactory factory) {
    std::lock_guard lock(g_cloud_factory_mutex);
    g_cloud_factory = std::move(factory);
}

}  // namespace korvane::sync
