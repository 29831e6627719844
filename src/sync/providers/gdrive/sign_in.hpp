// Connecting a Google account for Drive sync: the consent page in the browser with a loopback
// redirect and PKCE, the exchange of the authorisation code for tokens, the account's e-mail, and
// the refresh token stored under it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sync/oauth/loopback.hpp"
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

struct GoogleSignInEnv {
    GoogleClientSettings settings;
    // The folder of config.json, for the language of the page shown after the redirect.
    std::optional<std::filesystem::path> config_dir;
    // Opens an address in the user's browser.
    std::function<Status(const std::string&)> open_browser;
    RedirectLimits limits;
};

// The whole sign-in, from the listener to the stored token; returns the account's e-mail.
Result<std::string> oauth_sign_in_google_drive(const GoogleSignInEnv& env);

// The environment of this process: the settings of `config_dir` (the application's config folder
// when none), the desktop's browser.
Result<GoogleSignInEnv> google_sign_in_env(std::optional<std::filesystem::path> config_dir);

}  // namespace korvane::sync
