/*
 * Signs a user in to Dropbox with an OAuth code and PKCE, and stores the resulting credential
 * under the account's e-mail. oauth_sign_in_dropbox runs the browser flow, finish_dropbox_sign_in
 * takes pasted text, and both end in exchange_and_store. They share one process-wide slot, guarded
 * by a mutex, holding the latest attempt's verifier, redirect address and state. The browser flow
 * fills the slot before it opens the browser, so a pasted code can complete the same attempt, and
 * an accepted exchange empties it.
 */
#include "sync/providers/dropbox/sign_in.hpp"

#include <spdlog/spdlog.h>

#include "base/text/percent.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/kdf.hpp"
#include "os/credentials.hpp"
#include "os/opener.hpp"
#include "sync/http_helpers.hpp"
#include "sync/providers/dropbox/answers.hpp"
#include "sync/providers/dropbox/client.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;

std::mutex& pending_mutex() {
    static std::mutex m;
    return m;
}
// Returns a reference to the shared slot, so a caller must hold pending_mutex() for as long as it
// uses the result. The mutex is not recursive: code holding it must not call the helpers below,
// which lock it themselves.
std::optional<PendingDropboxAuth>& pending() {
    static std::optional<PendingDropboxAuth> record;
    return record;
}

void set_pending(std::optional<PendingDropboxAuth> record) {
    std::lock_guard lock(pending_mutex());
    pending() = std::move(record);
}

// Returns a copy, so the lock is not held during the network calls that follow.
std::optional<PendingDropboxAuth> peek_pending() {
    std::lock_guard lock(pending_mutex());
    return pending();
}

// Empties the slot if it still holds the attempt whose code was just accepted.
void clear_pending_if(const PendingDropboxAuth& used) {
    std::lock_guard lock(pending_mutex());
    // The verifier identifies the attempt. If a newer sign-in replaced the slot while this
    // exchange was under way, the verifiers differ and the newer attempt stays usable.
    if (pending() && pending()->code_verifier == used.code_verifier) pending().reset();
}

constexpr std::string_view kNoPending =
    "That code was already used, or the connection was restarted. Click Connect Dropbox again to "
    "get a new code.";

// What the user pasted, taken apart: a redirect address gives its parameters, anything else is
// a code or an access token as it stands.
struct Pasted {
    bool address = false;
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};

Pasted read_pasted(std::string_view text) {
    Pasted out;
    // A text counts as an address if it contains "://" or "code=", or starts with "?". For example
    // "?code=abc&state=xyz#top" is cut to "code=abc&state=xyz", giving code abc and state xyz;
    // "code=abc" without a question mark is read whole as the query.
    const auto query_at = text.find('?');
    const bool address = text.find("://") != std::string_view::npos ||
                         text.find("code=") != std::string_view::npos || query_at == 0;
    if (!address) {
        out.code = std::string(text);
        return out;
    }
    out.address = true;
    std::string_view query = query_at == std::string_view::npos ? text : text.substr(query_at + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    for (auto& [name, value] : parse_query(query)) {
        // The first non-empty code and the first state win over repeats. For errors the
        // description is preferred in either order: it overwrites an earlier "error", and an
        // "error" that comes after it is ignored.
        if (name == "code" && !out.code && !value.empty()) out.code = std::move(value);
        if (name == "state" && !out.state) out.state = std::move(value);
        if (name == "error_description" || (name == "error" && !out.error))
            out.error = std::move(value);
    }
    return out;
}

net::HttpClient client_with_timeout(std::chrono::seconds total) {
    net::HttpClientOptions options;
    options.total_timeout = total;
    return net::HttpClient(std::move(options));
}

// A pasted code is exchanged with the same client, and so the same limit, as the access-token
// lookup tried on the paste just before; the browser's sign-in has a client of its own.
const auto kSignInTimeout = 15s;
const auto kPastedTimeout = 20s;

CoreError sign_in_send_failure(const net::HttpError& error) {
    return net::http_to_core_error("Failed to exchange Dropbox OAuth code", error);
}

CoreError pasted_send_failure(const net::HttpError& error) {
    return CoreError{ErrorKind::Sync,
                     "Failed to exchange Dropbox authorization code: " + error.display(), 0};
}

// The code exchange up to the answer; `on_success` runs as soon as the status is a success.
Result<std::string> exchange_and_store(const DropboxSignInEnv& env, const net::HttpClient& http,
                                       std::string_view code, const PendingDropboxAuth& attempt,
                                       CoreError (*send_failure)(const net::HttpError&),
                                       const std::function<void()>& on_success) {
    net::HttpRequest request;
    request.method = "POST";
    // The code is sent with the verifier and redirect address of the attempt that obtained it.
    // OAuth ties a code to both, so values from another attempt would make the exchange fail.
    request.url = env.settings.api_base + "/oauth2/token";
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    request.body = dropbox_code_exchange_body(env.settings.app_key, code, attempt.code_verifier,
                                              attempt.redirect_uri);
    auto response = http.send(request);
    if (!response) return std::unexpected(send_failure(response.error()));
    if (!response->ok()) {
        std::string body = body_text(*response);
        if (body.find("code doesn't exist or has expired") != std::string::npos)
            return fail(ErrorKind::Sync,
                        "The authorization code has expired or was already used. Please click "
                        "'Sign in with Dropbox' to connect automatically in one click.");
        // The limit counts code points, not bytes, so a multi-byte character is never cut in half.
        // A body of 250 characters becomes its first 200 and "...", while one of exactly 200 is
        // kept whole.
        if (const std::u32string chars = utf8_to_u32_lossy(body); chars.size() > 200)
            body = to_utf8(std::u32string_view(chars).substr(0, 200)) + "...";
        return fail(ErrorKind::Sync, "Dropbox token exchange failed: " + body);
    }
    // An accepted code cannot be used again, so the attempt is given up here, before the steps
    // that can still fail. If the answer cannot be read, the account lookup fails or the
    // credential cannot be stored, the user has to start a new sign-in.
    on_success();
    const json::Value answer = TRY(parse_dropbox_token_response(*response));
    const json::Value* access = answer.find("access_token");
    if (access == nullptr || access->get<std::string>() == nullptr)
        return fail(ErrorKind::Sync, "No access_token returned by Dropbox.");
    DropboxTokenData data;
    const std::string access_token = *access->get<std::string>();
    if (const json::Value* r = answer.find("refresh_token"); r && r->get<std::string>())
        data.refresh_token = *r->get<std::string>();
    const std::int64_t lifetime = token_lifetime_secs(answer);
    // The e-mail is the key the credential is stored under, so it must be known before anything is
    // written.
    const std::string email = TRY(dropbox_account_email(http, env.settings, access_token));
    const Clock& clock = env.clock ? *env.clock : system_clock();
    // With a refresh token, that alone is stored, since new access tokens can be obtained from it.
    // Without one, the access token is kept together with the time it runs out.
    if (!data.refresh_token) {
        data.access_token = access_token;
        data.expires_at = expiry_after(clock.now(), lifetime);
    }
    const std::string text = TRY(serialize_dropbox_token_data(data));
    TRY(os::credential_write(os::CredentialKind::Dropbox, email, text));
    return email;
}

}  // namespace

// Carries the challenge and not the verifier, which stays in this process until the exchange. The
// offline access type asks Dropbox for a refresh token, and the variable parts are percent-encoded
// so they cannot break the query apart.
std::string dropbox_authorize_url(const DropboxSettings& settings, std::string_view redirect_uri,
                                  const PkceValues& pkce) {
    return settings.auth_base +
           "/oauth2/authorize?client_id=" + percent_encode_component(settings.app_key) +
           "&redirect_uri=" + percent_encode_component(redirect_uri) +
           "&response_type=code&token_access_type=offline&state=" +
           percent_encode_component(pkce.state) +
           "&code_challenge=" + percent_encode_component(pkce.code_challenge) +
           "&code_challenge_method=S256";
}

Result<std::string> oauth_sign_in_dropbox(const DropboxSignInEnv& env) {
    TRY(require_dropbox_app_key(env.settings));
    // The listener is bound first because its port is part of the redirect address, which the URL
    // and the pending attempt both need.
    auto listener = bind_oauth_loopback();
    if (!listener)
        return fail(ErrorKind::Io, "Could not bind local OAuth port: " + listener.error().detail);
    const auto port = TRY(listener->port());
    // The listener is bound to 127.0.0.1, so the redirect names it by that address: "localhost"
    // may resolve to ::1 first, where nothing listens.
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port);
    const PkceValues pkce = make_pkce_values();
    // Stored before the browser opens, so that a code pasted while this call is still waiting
    // finds its verifier.
    set_pending(PendingDropboxAuth{pkce.code_verifier, redirect_uri, pkce.state});
    const std::string url = dropbox_authorize_url(env.settings, redirect_uri, pkce);
    // A browser that fails to open is only logged: the wait for the redirect goes on. An empty
    // open_browser is skipped in the same way.
    if (auto opened = env.open_browser ? env.open_browser(url) : Status{}; !opened)
        spdlog::error("[korvane_lib::sync::dropbox] Failed to open Dropbox auth URL in browser: {}",
                      describe_error(opened.error()));
    const std::string page = oauth_success_page("Dropbox", oauth_page_language(env.config_dir));
    const std::string code =
        TRY(serve_oauth_redirect(std::move(*listener), pkce.state, env.limits, "Dropbox", page));
    // Built from local values instead of the shared slot, which a second sign-in may have
    // overwritten during the wait.
    const PendingDropboxAuth attempt{pkce.code_verifier, redirect_uri, pkce.state};
    return exchange_and_store(env, client_with_timeout(kSignInTimeout), code, attempt,
                              sign_in_send_failure, [&] { clear_pending_if(attempt); });
}

Result<std::string> finish_dropbox_sign_in(const DropboxSignInEnv& env, std::string_view pasted) {
    TRY(require_dropbox_app_key(env.settings));
    const std::string_view text = unicode::trim(pasted);
    if (text.empty())
        return fail(ErrorKind::Sync, "Please provide an authorization code or token.");
    const Pasted read = read_pasted(text);
    // An address without a code can still explain itself: the error Dropbox put in it, if there is
    // one, is shown before the general advice.
    if (read.address && !read.code) {
        if (read.error)
            return fail(ErrorKind::Sync, "Dropbox did not allow the connection: " + *read.error);
        return fail(ErrorKind::Sync,
                    "That address has no authorization code in it. Paste the code Dropbox showed "
                    "you, or the whole address of the page Dropbox sent you to after you allowed "
                    "the connection.");
    }
    const net::HttpClient http = client_with_timeout(kPastedTimeout);
    // The token lookup is tried first and needs no pending attempt. When it fails for whatever
    // reason, the same text is treated as an authorization code below.
    if (!read.address) {
        // A bare text may be an access token from Dropbox's app console: it names the account.
        if (auto email = dropbox_account_email(http, env.settings, *read.code)) {
            const Clock& clock = env.clock ? *env.clock : system_clock();
            DropboxTokenData data;
            data.access_token = *read.code;
            // A pasted token comes without an answer stating its lifetime, so a fixed 10800
            // seconds, three hours, is assumed. There is no refresh token to store either.
            data.expires_at = clock.now() + 10800s;
            TRY(os::credential_write(os::CredentialKind::Dropbox, *email,
                                     TRY(serialize_dropbox_token_data(data))));
            return std::move(*email);
        }
    }
    const auto attempt = peek_pending();
    if (!attempt) return fail(ErrorKind::Sync, std::string(kNoPending));
    // The slot keeps just the latest attempt, so a different state means the verifier for that
    // code has been replaced.
    if (read.state && *read.state != attempt->state)
        return fail(ErrorKind::Sync,
                    "That address is from an earlier Dropbox sign-in. Paste the address of the "
                    "latest one, or click Connect Dropbox again.");
    return exchange_and_store(env, http, *read.code, *attempt, pasted_send_failure,
                              [&] { clear_pending_if(*attempt); });
}

Result<DropboxSignInEnv> dropbox_sign_in_env(std::optional<std::filesystem::path> config_dir) {
    DropboxSignInEnv env;
    // The settings must be read before config_dir is moved into env on the next line.
    env.settings = TRY(read_dropbox_settings(config_dir, cloud::cloud_e2e_build()));
    env.config_dir = std::move(config_dir);
    env.open_browser = [](const std::string& url) { return os::open_in_browser(url); };
    return env;
}

std::optional<PendingDropboxAuth> pending_dropbox_auth_snapshot() {
    std::lock_guard lock(pending_mutex());
    return pending();
}

}  // namespace korvane::sync
