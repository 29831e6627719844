/*
 * Takes a feedback form from the front end, sends it to the cloud service and returns the id from
 * the reply as JSON. The command unwraps the payload; `submit_feedback` then builds a client,
 * gives it the session's token if there is one, and sends the request that `feedback_body` makes.
 * The session lock covers only the set-up, so a slow upload does not hold up other commands.
 */
#include "cloud/feedback.hpp"

#include "cloud/commands/commands.hpp"

namespace korvane::cloud {

// The quoted names are the JSON keys; they stay as they are when a C++ member is renamed, and
// changing one breaks whoever sends it.
KORVANE_JSON_RECORD(FeedbackSubmitPayload,
                    json::record<FeedbackSubmitPayload>(
                        "FeedbackSubmitPayload", json::field("kind", &FeedbackSubmitPayload::kind),
                        json::field("title", &FeedbackSubmitPayload::title),
                        json::field("body", &FeedbackSubmitPayload::body),
                        json::field("contact_email", &FeedbackSubmitPayload::contact_email),
                        json::field("app_version", &FeedbackSubmitPayload::app_version),
                        json::field("platform", &FeedbackSubmitPayload::platform),
                        json::field("os_version", &FeedbackSubmitPayload::os_version),
                        json::field("locale", &FeedbackSubmitPayload::locale),
                        json::field("diagnostics", &FeedbackSubmitPayload::diagnostics),
                        json::field("attachment_base64",
                                    &FeedbackSubmitPayload::attachment_base64)));

namespace {

// The form sits one level down in the arguments, as {"payload": {"kind": ...}}.
struct FeedbackArgs {
    FeedbackSubmitPayload payload;
};
KORVANE_JSON_RECORD(FeedbackArgs,
                    json::record<FeedbackArgs>("FeedbackArgs",
                                               json::field("payload", &FeedbackArgs::payload)));

// The reply is read into this record and written out again, so the front end receives `id` alone.
struct FeedbackSubmitResponse {
    std::string id;
};
KORVANE_JSON_RECORD(FeedbackSubmitResponse,
                    json::record<FeedbackSubmitResponse>("FeedbackSubmitResponse",
                                                         json::field("id",
                                                                     &FeedbackSubmitResponse::id)));

// Sent on a client of its own, with the session's token as it is: feedback must reach the
// service also from a device whose sign-in has lapsed.
Result<std::string> submit_feedback(const CloudEnv& env, const FeedbackSubmitPayload& payload) {
    ApiClient client;
    {
        auto lock = lock_session(env);
        client = TRY(build_api_client(std::nullopt));
        // The new client has a token cell of its own, so this leaves the session's client and its
        // copies untouched. Without a token the cell stays empty.
        if (const auto& token = session_of(env).access_token)
            session_set_token_cell(client, *token);
    }
    net::HttpRequest request = TRY(feedback_body(client, payload));
    const auto reply = TRY(send_for_body(client, std::move(request), "feedback request"));
    return json::to_string(TRY(read_json<FeedbackSubmitResponse>(reply)));
}

}  // namespace

Command feedback_submit_command(std::shared_ptr<const CloudEnv> env) {
    // The lambda holds a share of `env`, which keeps the environment alive as long as the command.
    return command<FeedbackArgs>({.name = "feedback_submit", .needs_vault = false},
                                 [env](const CommandInput<FeedbackArgs>& in) {
                                     return submit_feedback(*env, in.args.payload);
                                 });
}

}  // namespace korvane::cloud
