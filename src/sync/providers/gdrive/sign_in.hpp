// The Google steps of the Drive sign-in around the loopback redirect: the consent address, the
// exchange of the authorisation code (with its PKCE verifier) for tokens, the account's e-mail,
// and the stored refresh token. The listener and the PKCE values are made by the caller.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sync/providers/gdrive/settings.hpp"

namespace korvane::sync {

// The three scopes: Drive files this program made or opened, the e-mail address, "openid".
inline constexpr std::string_view kGoogleScopes =
    "https://www.googleapis.com/auth/drive.file https://www.googleapis.com/auth/userinfo.email "
    "openid";

// "http://127.0.0.1:{port}".
std::string google_redirect_address(std::uint16_t port);

// The consent page address; `Validation` when the client id is not set.
Result<std::string> google_auth_url(const GoogleClientSettings& settings, std::string_view redirect,
                                    std::string_view state, std::string_view code_challenge);

struct GoogleTokens {
    std::string refresh_token;
    std::string access_token;
};

// The code exchange at the token endpoint.
Result<GoogleTokens> exchange_google_code(const GoogleClientSettings& settings,
                                          std::string_view code, std::string_view verifier,
                                          std::string_view redirect);
// The account's e-mail from the user-info endpoint; an empty one is refused.
Result<std::string> fetch_google_email(const GoogleClientSettings& settings,
                                       std::string_view access_token);

// Exchange, e-mail and the stored refresh token under that e-mail; returns the e-mail. Nothing
// is stored unless every step succeeds.
Result<std::string> finish_google_sign_in(const GoogleClientSettings& settings,
                                          std::string_view code, std::string_view verifier,
                                          std::string_view redirect);

}  // namespace korvane::sync
