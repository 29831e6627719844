/*
 * Runs the browser sign-in for a Google account and ends with a refresh token in the credential
 * store, keyed by the account's e-mail. oauth_sign_in_google_drive() drives it: it binds a
 * loopback listener, builds the consent address from the listener's port and fresh PKCE values,
 * opens the browser and waits for the code. finish_google_sign_in() then trades the code for
 * tokens, uses the access token once to learn the e-mail, and stores the refresh token. The
 * redirect address and the PKCE values must stay the same from the consent address to the
 * exchange.
 */
#include "sync/providers/gdrive/sign_in.hpp"

#include <spdlog/spdlog.h>

#include "base/text/percent.hpp"
#include "net/http.hpp"
#include "os/credentials.hpp"
#include "os/opener.hpp"
#include "sync/http_helpers.hpp"
#include "sync/oauth/pkce.hpp"
#include "sync/providers/gdrive/client.hpp"

namespace korvane::sync {
namespace {

// A new client per attempt: 15 seconds for a whole request and nothing else of its own.
net::HttpClient sign_in_http_client() {
    net::HttpClientOptions options;
    options.total_timeout = std::chrono::seconds(15);
    return net::HttpClient(std::move(options));
}

// Null both when the member is missing and when it is not a string. The result points into
// `value`, which must outlive it; callers copy the string before their answer goes away.
const std::string* string_member(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member ? member->get<std::string>() : nullptr;
}

}  // namespace

std::string google_redirect_address(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

Result<std::string> google_auth_url(const GoogleClientSettings& settings, std::string_view redirect,
                                    std::string_view state, std::string_view code_challenge) {
    const GoogleClientValues values = TRY(google_client_values(settings));
    // Each inserted value is percent-encoded because the scopes contain spaces, colons and
    // slashes. "access_type=offline" asks for a refresh token, and "prompt=consent" makes Google
    // issue one again for an account that has already agreed; without it a repeated sign-in could
    // end at the missing refresh token error below.
    return settings.auth_base +
           "/o/oauth2/v2/auth?client_id=" + percent_encode_component(values.id) +
           "&redirect_uri=" + percent_encode_component(redirect) +
           "&response_type=code&scope=" + percent_encode_component(kGoogleScopes) +
           "&state=" + percent_encode_component(state) +
           "&code_challenge=" + percent_encode_component(code_challenge) +
           "&code_challenge_method=S256&access_type=offline&prompt=consent";
}

Result<GoogleTokens> exchange_google_code(const GoogleClientSettings& settings,
                                          std::string_view code, std::string_view verifier,
                                          std::string_view redirect) {
    const GoogleClientValues values = TRY(google_client_values(settings));
    net::HttpRequest request;
    request.method = "POST";
    request.url = settings.token_base + "/token";
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    // The verifier proves that this exchange comes from whoever sent the challenge, and the
    // redirect must equal the one in the consent address, or the server refuses the code.
    request.body =
        "client_id=" + percent_encode_component(values.id) +
        "&client_secret=" + percent_encode_component(values.secret) +
        "&code=" + percent_encode_component(code) +
        "&code_verifier=" + percent_encode_component(verifier) +
        "&grant_type=authorization_code&redirect_uri=" + percent_encode_component(redirect);
    auto sent = sign_in_http_client().send(request);
    if (!sent)
        return fail(net::http_to_core_error("Failed to exchange Google OAuth code", sent.error()));
    // An HTTP error status is still a completed request, so it is handled apart from the transport
    // failure above, with the start of the answer as detail.
    if (!sent->ok()) {
        std::string body = sent->body;
        if (body.size() > 200) {
            // The first 200 characters, never ending inside one.
            std::size_t cut = 0;
            // Each round takes one lead byte and then its UTF-8 continuation bytes (10xxxxxx).
            // With 199 ASCII characters followed by a two-byte one, the cut falls at 201 bytes,
            // not in the middle at 200.
            for (int chars = 0; cut < body.size() && chars < 200; ++chars) {
                ++cut;
                while (cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
                    ++cut;
            }
            body.resize(cut);
            body += "...";
        }
        return fail(ErrorKind::Sync, "Google token exchange failed: " + body);
    }
    const json::Value answer = TRY(read_google_token_json(*sent));
    const std::string* refresh = string_member(answer, "refresh_token");
    // The refresh token is what gets stored, so an answer with only an access token is a failure.
    if (refresh == nullptr) return fail(ErrorKind::Sync, "No refresh token returned by Google.");
    const std::string* access = string_member(answer, "access_token");
    if (access == nullptr) return fail(ErrorKind::Sync, "No access token returned by Google.");
    return GoogleTokens{*refresh, *access};
}

Result<std::string> fetch_google_email(const GoogleClientSettings& settings,
                                       std::string_view access_token) {
    net::HttpRequest request;
    request.url = settings.userinfo_base + "/oauth2/v2/userinfo";
    // The access token travels in the bearer header, not in the address.
    auto sent = sign_in_http_client().send(bearer_header(std::move(request), access_token));
    if (!sent)
        return fail(net::http_to_core_error("Failed to retrieve Google user info", sent.error()));
    const json::Value answer = TRY(drive_read_json(*sent));
    const std::string* email = string_member(answer, "email");
    // A target names its account by the e-mail, so an empty one could never be found again.
    if (email == nullptr || email->empty())
        return fail(ErrorKind::Sync, "Could not retrieve Google account email.");
    return *email;
}

Result<std::string> finish_google_sign_in(const GoogleClientSettings& settings,
                                          std::string_view code, std::string_view verifier,
                                          std::string_view redirect) {
    const GoogleTokens tokens = TRY(exchange_google_code(settings, code, verifier, redirect));
    std::string email = TRY(fetch_google_email(settings, tokens.access_token));
    // Stored last, since the e-mail is its key. If the write fails, the sign-in fails too and no
    // e-mail is returned.
    TRY(os::credential_write(os::CredentialKind::Google, email, tokens.refresh_token));
    return email;
}

Result<std::string> oauth_sign_in_google_drive(const GoogleSignInEnv& env) {
    // Both client values are needed only at the exchange; asking for them first spares the user
    // a consent that could not be used.
    TRY(google_client_values(env.settings));
    // Bound before the address is built, because the redirect must name the port the listener
    // really has.
    auto listener = bind_oauth_loopback();
    if (!listener)
        return fail(ErrorKind::Io, "Could not bind local OAuth port: " + listener.error().detail);
    const std::string redirect = google_redirect_address(TRY(listener->port()));
    const PkceValues pkce = make_pkce_values();
    const std::string url =
        TRY(google_auth_url(env.settings, redirect, pkce.state, pkce.code_challenge));
    // A browser that does not open is only logged, and the wait below still starts. An empty
    // `open_browser` counts as success.
    if (auto opened = env.open_browser ? env.open_browser(url) : Status{}; !opened)
        spdlog::error(
            "[korvane_lib::sync::gdrive] Failed to open Google Drive auth URL in browser: {}",
            describe_error(opened.error()));
    const std::string page =
        oauth_success_page("Google Drive", oauth_page_language(env.config_dir));
    // The listener is moved into the call and must not be used afterwards. `pkce.state` is the
    // value sent in the consent address, which ties the redirect to this attempt.
    const std::string code = TRY(
        serve_oauth_redirect(std::move(*listener), pkce.state, env.limits, "Google Drive", page));
    return finish_google_sign_in(env.settings, code, pkce.code_verifier, redirect);
}

Result<GoogleSignInEnv> google_sign_in_env(std::optional<std::filesystem::path> config_dir) {
    GoogleSignInEnv env;
    // Must come before the move below, which empties `config_dir`. Without a folder,
    // google_settings() looks up the application's own, but `env.config_dir` stays unset.
    env.settings = TRY(config_dir ? read_google_settings(*config_dir) : google_settings());
    env.config_dir = std::move(config_dir);
    env.open_browser = [](const std::string& url) { return os::open_in_browser(url); };
    return env;
}

}  // namespace korvane::sync
