/*
 * Renews, replaces and clears the tokens of one TokenRenewal, each function holding its mutex to
 * the end, the network exchange and store access included. Renewal and sign-in write the refresh
 * token before they touch the access token or the epoch, so a failed write leaves those two
 * unchanged.
 */
#include "cloud/renewal.hpp"

#include "cloud/secrets.hpp"

namespace korvane::cloud {

std::uint64_t renewal_epoch(TokenRenewal& r) {
    std::lock_guard lock(r.mu);
    return r.epoch;
}

Result<RenewedToken> renew_access_token(TokenRenewal& r, const ApiClient& client,
                                        std::uint64_t seen_epoch,
                                        std::string_view signed_out_message) {
    std::lock_guard lock(r.mu);
    // If two callers both saw epoch 4, the first renews and makes it 5; the second finds 5 > 4 and
    // takes that token. A caller that already saw 5 goes on to renew.
    if (r.epoch > seen_epoch && r.access &&
        r.clock->monotonic() < r.obtained_at + kAccessTokenLifetime)
        return RenewedToken{*r.access, r.epoch, r.obtained_at};

    auto stored = TRY(r.store->read(kRefreshKind, ""));
    SecretString refresh_token(stored ? std::move(*stored) : std::string());
    if (stored) wipe(*stored);
    if (refresh_token.empty())
        return fail(ErrorKind::AuthRequired, std::string(signed_out_message));
    auto reply = TRY(r.refresh(client, refresh_token));
    SecretString access(std::move(reply.access));
    SecretString rotated(std::move(reply.refresh));
    wipe(reply.access);
    wipe(reply.refresh);
    TRY(store_cloud_secret(*r.store, kRefreshKind, "", rotated.str()));
    r.access = access;
    r.obtained_at = r.clock->monotonic();
    ++r.epoch;
    return RenewedToken{std::move(access), r.epoch, r.obtained_at};
}

Result<RenewedToken> renewal_sign_in(TokenRenewal& r, const SecretString& access,
                                     const SecretString& refresh) {
    std::lock_guard lock(r.mu);
    TRY(store_cloud_secret(*r.store, kRefreshKind, "", refresh.str()));
    r.access = access;
    r.obtained_at = r.clock->monotonic();
    ++r.epoch;
    return RenewedToken{access, r.epoch, r.obtained_at};
}

// Waiting for the lock lets a renewal under way finish first, so the token it stored is removed
// here instead of being written after the sign-out.
void renewal_sign_out(TokenRenewal& r) {
    std::lock_guard lock(r.mu);
    r.access.reset();
    ++r.epoch;
    (void)r.store->remove(kRefreshKind, "");  // sign-out succeeds whatever the store says
}

}  // namespace korvane::cloud
