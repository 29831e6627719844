// Connecting a Dropbox account: the authorisation-code flow with PKCE through the loopback
// listener, or a code the user pastes, ending with the tokens stored under the account's e-mail.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "sync/oauth/loopback.hpp"
#include "sync/oauth/pkce.hpp"
#include "sync/providers/dropbox/settings.hpp"

namespace korvane::sync {

struct DropboxSignInEnv {
    DropboxSettings settings;
    // The folder of config.json, for the language of the page shown after the redirect.
    std::optional<std::filesystem::path> config_dir;
    // Opens an address in the user's browser.
    std::function<Status(const std::string&)> open_browser;
    RedirectLimits limits;
    const Clock* clock = nullptr;  // the system clock when null
};

// What a pasted code is exchanged with: the latest attempt's verifier and redirect address, and
// its state, which a pasted redirect address must carry.
struct PendingDropboxAuth {
    std::string code_verifier;
    std::string redirect_uri;
    std::string state;
};

std::string dropbox_authorize_url(const DropboxSettings& settings, std::string_view redirect_uri,
                                  const PkceValues& pkce);

// The account's e-mail after the tokens are stored.
Result<std::string> oauth_sign_in_dropbox(const DropboxSignInEnv& env);
// Completes a sign-in by hand from what the user pasted: an access token, the authorization
// code, or the whole address Dropbox sent the browser to (its `code`, with a `state` that must
// be the pending attempt's). The pending attempt is used up only by an exchange Dropbox
// accepted, so a wrong paste can be followed by the right one.
Result<std::string> finish_dropbox_sign_in(const DropboxSignInEnv& env, std::string_view pasted);

// The environment of this process: the settings in `config_dir` (and the environment in the
// end-to-end build), the desktop's browser.
Result<DropboxSignInEnv> dropbox_sign_in_env(std::optional<std::filesystem::path> config_dir);

std::optional<PendingDropboxAuth> pending_dropbox_auth_snapshot();

}  // namespace korvane::sync
