#include "base/text/utf8.hpp"
#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/credentials.hpp"
#include "cloud/errors.hpp"
#include "cloud/records.hpp"
#include "os/opener.hpp"

namespace korvane::cloud {
namespace {

// The account portal's host, a setting of the build apart from the service's API address.
#ifndef KORVANE_PORTAL_HOST
#define KORVANE_PORTAL_HOST "korvane.app"
#endif
constexpr std::string_view kPortalHost = KORVANE_PORTAL_HOST;

struct DeleteAccountArgs {
    std::string otp_token;
};
KORVANE_JSON_RECORD(DeleteAccountArgs,
                    json::record<DeleteAccountArgs>("DeleteAccountArgs",
                                                    json::field("otpToken",
                                                                &DeleteAccountArgs::otp_token)));

Result<std::string> delete_account(const CloudEnv& env, const DeleteAccountArgs& args) {
    {
        auto lock = lock_session(env);
        const ApiClient client = TRY(session_access_token(session_of(env)));
        net::HttpRequest request = api_request(client, "DELETE", "me");
        add_auth_headers(client, request);
        json_body(request, sorted_object({{"otp_token", args.otp_token}}));
        TRY(send_expect_ok(client, std::move(request), "delete account"));
    }
    // The account is gone at the service: what follows only clears the device, and its
    // failures are not reported.
    (void)session_of(env).store->remove(kPinsKind, "");
    const auto dir = app_dir_of(env);
    auto lock = lock_session(env);
    api_logout(session_of(env), dir);
    return std::string(kCloudNull);
}

// The session is held only for the download: the save dialog waits for the user, and the sync
// and the other account commands must not wait with it.
Result<std::string> export_account(const CloudEnv& env) {
    json::Value exported;
    {
        auto lock = lock_session(env);
        const ApiClient client = TRY(session_access_token(session_of(env)));
        net::HttpRequest request = api_request(client, "GET", "me/export");
        add_auth_headers(client, request);
        const auto reply = TRY(send_for_body(client, std::move(request), "me/export"));
        exported = TRY(response_json(reply));
    }
    const auto chosen =
        TRY(env.save_dialog({"JSON Document", "json", "korvane-account-export.json"}));
    if (!chosen) return std::string(kCloudNull);
    std::string text;
    json::Writer(text, json::Writer::Style::indented).value(exported);
    const int failure = write_user_file(*chosen, text);
    if (failure != 0) TRY(export_save_error(fail(ErrorKind::Io, os_error_text(failure))));
    return json::to_string(json::Value(utf8_lossy(chosen->string())));
}

Result<std::string> open_portal(const CloudEnv& env) {
    auto lock = lock_session(env);
    const ApiClient client = TRY(session_access_token(session_of(env)));
    net::HttpRequest request = api_request(client, "POST", "web/handoff");
    add_auth_headers(client, request);
    request.body = std::string();  // sent as an empty body of length 0
    const auto reply = TRY(send_for_body(client, std::move(request), "web handoff"));
    const json::Value answer = TRY(response_json(reply));
    const json::Value* token = answer.get<json::Object>() ? answer.find("token") : nullptr;
    if (token == nullptr || token->get<std::string>() == nullptr)
        return fail(ErrorKind::Sync, "Handoff response missing token");
    const std::string url =
        "https://" + std::string(kPortalHost) + "/akun/#handoff=" + *token->get<std::string>();
    const Status opened = env.open_url ? env.open_url(url) : os::open_in_browser(url);
    if (!opened)
        return fail(ErrorKind::Sync, "Failed to open browser: " + error_message(opened.error()));
    return std::string(kCloudNull);
}

Result<std::string> check_update(const CloudEnv& env) {
    const ApiClient client = copy_client(env);
    auto latest = [&]() -> Result<AppLatestResponse> {
        const auto reply = TRY(
            send_for_body(client, api_request(client, "GET", "app/latest"), "app/latest request"));
        return read_json<AppLatestResponse>(reply);
    }();
    // The service says "not now" in several ways; the page needs only that one word.
    if (!latest) return std::unexpected(map_update_check_error(latest.error()));
    return json::to_string(*latest);
}

}  // namespace

std::vector<Command> account_action_commands(std::shared_ptr<const CloudEnv> env) {
    std::vector<Command> out{
        command<DeleteAccountArgs>({.name = "cloud_delete_account", .needs_vault = false},
                                   [env](const CommandInput<DeleteAccountArgs>& in) {
                                       return delete_account(*env, in.args);
                                   }),
        command<NoArgs>({.name = "cloud_open_portal", .needs_vault = false},
                        [env](const CommandInput<NoArgs>&) { return open_portal(*env); }),
        command<NoArgs>({.name = "cloud_check_update", .needs_vault = false},
                        [env](const CommandInput<NoArgs>&) { return check_update(*env); }),
    };
    // Without a dialog of the host there is nowhere to save to, so the export is not offered.
    if (env->save_dialog)
        out.push_back(
            command<NoArgs>({.name = "cloud_export", .needs_vault = false},
                            [env](const CommandInput<NoArgs>&) { return export_account(*env); }));
    return out;
}

}  // namespace korvane::cloud
