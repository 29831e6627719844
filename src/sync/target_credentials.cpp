/*
 * Maps a sync target to its entry in the credential store and writes, checks or deletes it there.
 * WebDAV, Google Drive and Dropbox targets each keep one secret under a kind and an identifier,
 * both worked out by provider_secret. Local folders and Korvane Cloud are dealt with first in each
 * operation, since provider_secret has nothing for them.
 */
#include "sync/target_credentials.hpp"

#include "os/credentials.hpp"
#include "sync/providers/webdav/address.hpp"

namespace korvane::sync {
namespace {

using os::CredentialKind;

// Joins the lambdas into one visitor; overload resolution prefers the one with the exact target
// type to the generic one.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The kind of a target that keeps one secret of its own, with its identifier.
struct ProviderSecret {
    CredentialKind kind;
    std::optional<std::string> id;
};

std::optional<ProviderSecret> provider_secret(const SyncTarget& target) {
    return std::visit(
        Overloaded{
            [](const WebdavTarget& t) -> std::optional<ProviderSecret> {
                // Writing, checking and deleting all go through this normalising, so spellings it
                // maps together share one entry.
                return ProviderSecret{CredentialKind::Webdav, normalize_webdav_url(t.url)};
            },
            [](const GoogleDriveTarget& t) -> std::optional<ProviderSecret> {
                return ProviderSecret{CredentialKind::Google, t.email};
            },
            [](const DropboxTarget& t) -> std::optional<ProviderSecret> {
                return ProviderSecret{CredentialKind::Dropbox, t.email};
            },
            [](const auto&) -> std::optional<ProviderSecret> { return std::nullopt; },
        },
        target);
}

// A kind can have a secret while this target lacks an identifier; that is reported as an error
// before the store is touched.
Result<std::string> id_of(const ProviderSecret& secret) {
    if (!secret.id) return fail(ErrorKind::Sync, "This target has no credential.");
    return *secret.id;
}

}  // namespace

std::optional<std::string> target_credential_id(const SyncTarget& target) {
    if (const auto* cloud = std::get_if<KorvaneCloudTarget>(&target)) return cloud->account_email;
    if (auto secret = provider_secret(target)) return secret->id;
    return std::nullopt;
}

Status set_credential(const SyncTarget& target, std::string_view secret) {
    if (std::holds_alternative<LocalFolderTarget>(target))
        return fail(ErrorKind::Sync, "A local folder needs no password.");
    if (std::holds_alternative<KorvaneCloudTarget>(target))
        return fail(ErrorKind::Validation, "Korvane Cloud credentials cannot be set directly");
    // Kinds for which provider_secret gives nullopt must have returned by now, as dereferencing an
    // empty optional is undefined.
    const ProviderSecret own = *provider_secret(target);
    return os::credential_write(own.kind, TRY(id_of(own)), secret);
}

Result<bool> has_credential(const SyncTarget& target) {
    if (std::holds_alternative<LocalFolderTarget>(target)) return true;
    if (std::holds_alternative<KorvaneCloudTarget>(target))
        return os::os_secret_exists(CredentialKind::CloudRefresh, "");
    const ProviderSecret own = *provider_secret(target);
    return os::os_secret_exists(own.kind, TRY(id_of(own)));
}

Status forget_credential(const SyncTarget& target) {
    if (std::holds_alternative<LocalFolderTarget>(target)) return {};
    if (const auto* cloud = std::get_if<KorvaneCloudTarget>(&target)) {
        // Only the vault keys of this target; the account's own entries stay.
        for (int n = 1; n <= 10; ++n)
            (void)os::credential_delete(CredentialKind::CloudVaultKey,
                                        cloud->vault_id + ":" + std::to_string(n));
        return {};
    }
    const ProviderSecret own = *provider_secret(target);
    return os::credential_delete(own.kind, TRY(id_of(own)));
}

}  // namespace korvane::sync
