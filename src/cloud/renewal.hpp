// The one renewal of the cloud refresh token at a time, shared by the account session and every
// cloud sync provider. The service rotates the refresh token at each renewal, so two renewals
// that present the same stored token at once could cost the device its sign-in. A short lock of
// its own (never the session's lock, so a background pass does not wait behind a key derivation
// or a dialog) serialises them, and an epoch lets a caller reuse a renewal another caller has
// just made instead of renewing again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "cloud/api.hpp"
#include "cloud/credentials.hpp"
#include "cloud/records.hpp"
#include "cloud/secret.hpp"

namespace korvane::cloud {

inline constexpr std::chrono::seconds kAccessTokenLifetime{840};

// The `auth/refresh` exchange: the refresh token in, the new pair out.
using RefreshFn = std::function<Result<RefreshResponse>(const ApiClient&, const SecretString&)>;

struct TokenRenewal {
    TokenRenewal(CredentialStore& store, RefreshFn refresh, Clock& clock)
        : store(&store), refresh(std::move(refresh)), clock(&clock) {}

    CredentialStore* store;
    RefreshFn refresh;
    Clock* clock;

    std::mutex mu;
    std::uint64_t epoch = 0;             // incremented whenever the stored tokens change
    std::optional<SecretString> access;  // the access token of the latest renewal or sign-in
    MonoTime obtained_at{};
};

struct RenewedToken {
    SecretString access;
    std::uint64_t epoch = 0;
    MonoTime obtained_at{};
};

// The epoch a caller notes before it uses its token, to pass to `renew_access_token` later.
std::uint64_t renewal_epoch(TokenRenewal& renewal);

// A new access token. When another caller changed the tokens after `seen_epoch` and its access
// token is still within its lifetime, that token is handed back without a request. Otherwise the
// stored refresh token is presented (none or empty: `AuthRequired` with `signed_out_message`)
// and the rotated one stored before the lock is released.
Result<RenewedToken> renew_access_token(TokenRenewal& renewal, const ApiClient& client,
                                        std::uint64_t seen_epoch,
                                        std::string_view signed_out_message);

// A sign-in's tokens: the refresh token is stored and the access token becomes the latest.
Result<RenewedToken> renewal_sign_in(TokenRenewal& renewal, const SecretString& access,
                                     const SecretString& refresh);

// Sign-out: the stored refresh token is deleted and no renewal is handed out again.
void renewal_sign_out(TokenRenewal& renewal);

}  // namespace korvane::cloud
