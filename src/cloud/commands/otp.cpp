/*
 * Requests one-time codes and exchanges them for a token. Both calls work on a copy of the client,
 * so the session lock is free while the service answers, and neither adds auth headers, so no
 * sign-in is needed. The token from a verification is what later commands, such as removing a
 * member, pass along as their proof.
 */
#include "cloud/commands/commands.hpp"
#include "cloud/kdf.hpp"

namespace korvane::cloud {
namespace {

struct RequestOtpArgs {
    std::string email;
    std::string purpose;
    std::string lang;
};
KORVANE_JSON_RECORD(RequestOtpArgs,
                    json::record<RequestOtpArgs>("RequestOtpArgs",
                                                 json::field("email", &RequestOtpArgs::email),
                                                 json::field("purpose", &RequestOtpArgs::purpose),
                                                 json::field("lang", &RequestOtpArgs::lang)));

struct VerifyOtpArgs {
    std::string email;
    std::string code;
    std::string purpose;
};
KORVANE_JSON_RECORD(VerifyOtpArgs,
                    json::record<VerifyOtpArgs>("VerifyOtpArgs",
                                                json::field("email", &VerifyOtpArgs::email),
                                                json::field("code", &VerifyOtpArgs::code),
                                                json::field("purpose", &VerifyOtpArgs::purpose)));

// The part of the verification reply that is handed on. The two optional members may be none, so a
// reader has to test them before use.
struct OtpVerifyResponse {
    std::string otp_token;
    std::string account_state;
    std::optional<std::string> user_id;
    std::optional<std::string> wrapped_sk_recovery;
};
KORVANE_JSON_RECORD(
    OtpVerifyResponse,
    json::record<OtpVerifyResponse>("OtpVerifyResponse",
                                    json::field("otp_token", &OtpVerifyResponse::otp_token),
                                    json::field("account_state", &OtpVerifyResponse::account_state),
                                    json::field("user_id", &OtpVerifyResponse::user_id),
                                    json::field("wrapped_sk_recovery",
                                                &OtpVerifyResponse::wrapped_sk_recovery)));

Result<std::string> request_otp(const CloudEnv& env, const RequestOtpArgs& args) {
    const ApiClient client = copy_client(env);
    net::HttpRequest request = api_request(client, "POST", "auth/otp/request");
    // The names stand here in the order they are sent: "email", "lang", "purpose". `sorted_object`
    // keeps that order even if a member is added elsewhere in the list.
    json_body(
        request,
        sorted_object({{"email", args.email}, {"lang", args.lang}, {"purpose", args.purpose}}));
    const auto reply = TRY(send_for_body(client, std::move(request), "otp request"));
    // The code the test service puts in its reply is a hook of the end-to-end build only; no
    // other build hands it on.
    if (!cloud_e2e_build()) return std::string(kCloudNull);
    // The request has already succeeded, so a reply that is not JSON, or has no string under
    // "smoke_otp", answers `null` and not an error.
    auto value = response_json(reply);
    if (!value) return std::string(kCloudNull);
    const json::Value* smoke = value->find("smoke_otp");
    if (smoke == nullptr || smoke->get<std::string>() == nullptr) return std::string(kCloudNull);
    // The JSON value itself is written out, so a code 123456 comes back with its quotes, as
    // "123456", and the caller parses it like any other result.
    return json::to_string(*smoke);
}

// A reply that does not fit `OtpVerifyResponse` is an error here, unlike in `request_otp`, because
// the caller cannot go on without the token.
Result<std::string> verify_otp(const CloudEnv& env, const VerifyOtpArgs& args) {
    const ApiClient client = copy_client(env);
    net::HttpRequest request = api_request(client, "POST", "auth/otp/verify");
    json_body(
        request,
        sorted_object({{"code", args.code}, {"email", args.email}, {"purpose", args.purpose}}));
    const auto reply = TRY(send_for_body(client, std::move(request), "otp verify"));
    // Reading into the record and writing it again limits the result to the registered members;
    // anything else the service adds does not reach the caller.
    return json::to_string(TRY(read_json<OtpVerifyResponse>(reply)));
}

}  // namespace

// Neither handler touches the session beyond `copy_client`, so they can be run before any account
// is signed in.
std::vector<Command> otp_commands(std::shared_ptr<const CloudEnv> env) {
    return {
        command<RequestOtpArgs>(
            {.name = "cloud_request_otp", .needs_vault = false},
            [env](const CommandInput<RequestOtpArgs>& in) { return request_otp(*env, in.args); }),
        command<VerifyOtpArgs>(
            {.name = "cloud_verify_otp", .needs_vault = false},
            [env](const CommandInput<VerifyOtpArgs>& in) { return verify_otp(*env, in.args); }),
    };
}

}  // namespace korvane::cloud
