/*
 * Builds the account calls on the shared request steps: make the request, add token headers or a
 * JSON body where the call needs them, send it, check the status and only then parse the body. A
 * failure at one step returns at once through TRY. The remaining functions turn an absent stored
 * secret or a failed export write into an error for the user.
 */
#include "cloud/account.hpp"

namespace korvane::cloud {
namespace {

// Only an absent optional fails; a stored empty string counts as present and is moved out.
Result<std::string> present_or(std::optional<std::string> stored, std::string_view message) {
    if (!stored) return fail(ErrorKind::Sync, std::string(message));
    return std::move(*stored);
}

}  // namespace

Result<PreloginResponse> api_prelogin(const ApiClient& client, std::string_view email) {
    net::HttpRequest request = api_request(client, "POST", "auth/prelogin");
    json_body(request, json::Object{{"email", email}});
    const auto reply = TRY(api_send(client, std::move(request), "prelogin"));
    // Must come before the parse, because `api_send` returns error statuses as ordinary replies.
    TRY(decode_response(reply));
    return read_json<PreloginResponse>(reply);
}

Result<MeResponse> api_me(const ApiClient& client) {
    net::HttpRequest request = api_request(client, "GET", "me");
    add_auth_headers(client, request);
    const auto reply = TRY(api_send(client, std::move(request), "me request"));
    TRY(decode_response(reply));
    return read_json<MeResponse>(reply);
}

Status api_password_reset(const ApiClient& client, const json::Value& body) {
    net::HttpRequest request = api_request(client, "POST", "auth/password/reset");
    json_body(request, body);
    const auto reply = TRY(api_send(client, std::move(request), "password reset"));
    return decode_response(reply);
}

Result<std::vector<PendingGrantItem>> api_pending_grants(const ApiClient& client) {
    net::HttpRequest request = api_request(client, "GET", "vault/grants/pending");
    add_auth_headers(client, request);
    const auto reply = TRY(api_send(client, std::move(request), "pending grants"));
    TRY(decode_response(reply));
    // The reply wraps the list in an object, so the record is parsed whole and its list moved out.
    auto wrapper = TRY(read_json<PendingGrantsWrapper>(reply));
    return std::move(wrapper.pending);
}

Result<std::string> owner_sk_missing(std::optional<std::string> stored) {
    return present_or(std::move(stored), "Owner secret key not in keychain.");
}
Result<std::string> vault_key_missing(std::optional<std::string> stored) {
    return present_or(std::move(stored), "Vault key not found in keychain.");
}
// Success passes through; a failure keeps its own message behind the prefix, and its kind becomes
// `Io`.
Status export_save_error(const Status& written) {
    if (written) return {};
    return fail(ErrorKind::Io, "Failed to save account export: " + error_message(written.error()));
}

}  // namespace korvane::cloud
