/*
 * Gives a sync target its identity and its provider, leaving what differs between kinds to the
 * entry that provider_kind returns.
 */
#include "sync/target.hpp"

#include "base/digest.hpp"
#include "base/text/unicode.hpp"

namespace korvane::sync {
std::string target_identity(const SyncTarget& target) {
    // The kind is hashed too, so equal values under two kinds get different identities.
    std::string text(sync_target_kind(target));
    text += provider_kind(target).identity_value(target);
    return sha256_hex(text).substr(0, 16);
}

bool sync_target_eq(const SyncTarget& a, const SyncTarget& b) {
    return a == b;
}

bool url_has_user_info(std::string_view address) {
    std::string_view rest = unicode::trim(address);
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    // Cutting here keeps an '@' in the path from counting: host/a@b leaves host, so the answer is
    // false.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return authority.find('@') != std::string_view::npos;
}

Result<std::unique_ptr<SyncProvider>> build_provider(const SyncTarget& target,
                                                     const CloudProviderFactory& cloud) {
    return provider_kind(target).build(target, cloud);
}

}  // namespace korvane::sync
