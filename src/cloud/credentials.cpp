/*
 * Keeps cloud secrets by kind and id, either in the system's credential store or in memory. The
 * system variant translates the kind into the system's own and passes the call on. The memory
 * variant guards one map with a mutex, wipes values before it replaces or erases them, and can be
 * told to fail.
 */
#include "cloud/credentials.hpp"

#include "cloud/secret.hpp"
#include "os/credentials.hpp"

namespace korvane::cloud {
namespace {

// An unknown kind is an error before the system store is touched.
Result<os::CredentialKind> system_kind(std::string_view kind) {
    if (kind == kRefreshKind) return os::CredentialKind::CloudRefresh;
    if (kind == kUserSkKind) return os::CredentialKind::CloudUserSk;
    if (kind == kVaultKeyKind) return os::CredentialKind::CloudVaultKey;
    if (kind == kPinsKind) return os::CredentialKind::CloudPins;
    return fail(ErrorKind::Validation, "Unknown cloud credential kind: " + std::string(kind));
}

}  // namespace

Result<std::optional<std::string>> SystemCredentialStore::read(std::string_view kind,
                                                               std::string_view id) {
    return os::credential_read(TRY(system_kind(kind)), id);
}

Status SystemCredentialStore::write(std::string_view kind, std::string_view id,
                                    std::string_view text) {
    return os::credential_write(TRY(system_kind(kind)), id, text);
}

Status SystemCredentialStore::remove(std::string_view kind, std::string_view id) {
    return os::credential_delete(TRY(system_kind(kind)), id);
}

// Kind `k` with id `v1` gives `k:v1`; an empty id gives just `k`, without the colon.
std::string credential_name(std::string_view kind, std::string_view id) {
    std::string name(kind);
    if (!id.empty()) {
        name += ':';
        name += id;
    }
    return name;
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view kind,
                                                               std::string_view id) {
    std::lock_guard lock(mu_);
    // A set failure text comes before the lookup, so even a missing entry reports the failure.
    if (!failure_.empty()) return fail(ErrorKind::Sync, failure_);
    auto it = entries_.find(credential_name(kind, id));
    // A missing entry is a success without a value, not an error.
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::write(std::string_view kind, std::string_view id,
                                    std::string_view text) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) return fail(ErrorKind::Sync, failure_);
    // Refused, so a stored entry has text and the old value is left untouched.
    if (text.empty()) return fail(ErrorKind::Sync, "Refusing to store an empty credential.");
    std::string& slot = entries_[credential_name(kind, id)];
    // The old text is wiped before the assignment, which could otherwise leave it behind in
    // released memory.
    wipe(slot);
    slot = text;
    return {};
}

Status MemoryCredentialStore::remove(std::string_view kind, std::string_view id) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) return fail(ErrorKind::Sync, failure_);
    auto it = entries_.find(credential_name(kind, id));
    // Removing an entry that does not exist succeeds.
    if (it != entries_.end()) {
        wipe(it->second);
        entries_.erase(it);
    }
    return {};
}

// Makes reads, writes and removals fail with this text until it is set to an empty one. The
// entries are kept meanwhile.
void MemoryCredentialStore::fail_with(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
}

// Returns a copy made under the lock, and works even while a failure is set.
std::map<std::string, std::string> MemoryCredentialStore::entries() const {
    std::lock_guard lock(mu_);
    return entries_;
}

}  // namespace korvane::cloud
