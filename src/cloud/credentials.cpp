#include "cloud/credentials.hpp"

#include "cloud/secret.hpp"

namespace korvane::cloud {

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
    if (!failure_.empty()) return fail(ErrorKind::Sync, failure_);
    auto it = entries_.find(credential_name(kind, id));
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::write(std::string_view kind, std::string_view id,
                                    std::string_view text) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) return fail(ErrorKind::Sync, failure_);
    if (text.empty()) return fail(ErrorKind::Sync, "Refusing to store an empty credential.");
    std::string& slot = entries_[credential_name(kind, id)];
    wipe(slot);
    slot = text;
    return {};
}

Status MemoryCredentialStore::remove(std::string_view kind, std::string_view id) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) return fail(ErrorKind::Sync, failure_);
    auto it = entries_.find(credential_name(kind, id));
    if (it != entries_.end()) {
        wipe(it->second);
        entries_.erase(it);
    }
    return {};
}

void MemoryCredentialStore::fail_with(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
    std::lock_guard lock(mu_);
    return entries_;
}

}  // namespace korvane::cloud
