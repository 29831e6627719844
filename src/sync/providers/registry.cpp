/*
 * Maps the kind of location a sync target holds to a pair of functions: one gives its comparable
 * identity string, the other builds its provider. provider_kind finds the pair by using the
 * target's variant index as a position in a constant table. Each function then reads its own
 * alternative with std::get, so the target passed in must be of the kind the pair was looked up
 * for. The folder, WebDAV, Drive and Dropbox builders refuse blank settings before creating
 * anything.
 */
#include "sync/providers/registry.hpp"

#include <array>
#include <variant>

#include "base/text/unicode.hpp"
#include "sync/providers/dropbox/dropbox_provider.hpp"
#include "sync/providers/gdrive/gdrive_provider.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "sync/providers/webdav/address.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"

namespace korvane::sync {
namespace {

using Built = Result<std::unique_ptr<SyncProvider>>;

bool blank(std::string_view text) {
    return unicode::trim(text).empty();
}

std::string email_value(std::string_view email) {
    std::string out(unicode::trim(email));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Spellings of one folder meet in one string: "C:\Sync\" and "C:/Sync" both give "C:/Sync". Letter
// case is kept, so paths that differ only in case have different identities.
std::string folder_identity(const SyncTarget& target) {
    std::string_view trimmed = unicode::trim(std::get<LocalFolderTarget>(target).path);
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.remove_suffix(1);
    std::string out(trimmed);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

Built build_folder(const SyncTarget& target, const CloudProviderFactory&) {
    const auto& folder = std::get<LocalFolderTarget>(target);
    if (blank(folder.path)) return fail(ErrorKind::Sync, "Choose a folder to sync into.");
    return std::make_unique<LocalFolderProvider>(folder.path);
}

std::string webdav_identity(const SyncTarget& target) {
    return normalize_webdav_url(std::get<WebdavTarget>(target).url);
}

Built build_webdav(const SyncTarget& target, const CloudProviderFactory&) {
    const auto& webdav = std::get<WebdavTarget>(target);
    if (blank(webdav.url)) return fail(ErrorKind::Sync, "Enter the server address.");
    if (blank(webdav.username)) return fail(ErrorKind::Sync, "Enter the account name.");
    auto provider = TRY(load_webdav_provider(webdav.url, webdav.username));
    return std::unique_ptr<SyncProvider>(std::move(provider));
}

std::string drive_identity(const SyncTarget& target) {
    return email_value(std::get<GoogleDriveTarget>(target).email);
}

Built build_drive(const SyncTarget& target, const CloudProviderFactory&) {
    const auto& drive = std::get<GoogleDriveTarget>(target);
    if (blank(drive.email)) return fail(ErrorKind::Sync, "Google Drive account email is missing.");
    return build_google_drive_provider(TRY(load_google_tokens(drive.email)));
}

std::string dropbox_identity(const SyncTarget& target) {
    return email_value(std::get<DropboxTarget>(target).email);
}

Built build_dropbox(const SyncTarget& target, const CloudProviderFactory&) {
    const auto& box = std::get<DropboxTarget>(target);
    if (blank(box.email)) return fail(ErrorKind::Sync, "Dropbox account email is missing.");
    return open_dropbox_provider(box.email);
}

// The vault id follows the email unchanged, so letter case counts in the id though not in the
// email.
std::string cloud_identity(const SyncTarget& target) {
    const auto& cloud = std::get<KorvaneCloudTarget>(target);
    return email_value(cloud.account_email) + cloud.vault_id;
}

Built build_cloud(const SyncTarget& target, const CloudProviderFactory& cloud) {
    // Calling an empty std::function would throw, so an absent factory is turned into an ordinary
    // error first.
    if (!cloud)
        return fail(ErrorKind::Sync, "Syncing with korvaneCloud is not available in this build.");
    return cloud(std::get<KorvaneCloudTarget>(target));
}

// Position is the key: entry N must serve alternative N of SyncTarget. Two swapped entries would
// still compile, and std::get would then throw std::bad_variant_access at run time.
constexpr std::array<ProviderKind, 5> kKinds = {{
    {folder_identity, build_folder},
    {webdav_identity, build_webdav},
    {drive_identity, build_drive},
    {dropbox_identity, build_dropbox},
    {cloud_identity, build_cloud},
}};
// Compares the counts only, so it catches an alternative added without an entry but not a wrong
// order.
static_assert(kKinds.size() == std::variant_size_v<SyncTarget>, "one entry per kind of target");

}  // namespace

const ProviderKind& provider_kind(const SyncTarget& target) {
    return kKinds[target.index()];
}

}  // namespace korvane::sync
