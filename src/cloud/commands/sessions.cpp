/*
 * Lists the account's signed-in devices, revokes one of them, and signs out this device or all of
 * them. Each command takes the session lock and keeps it through its service call; all but the
 * plain sign-out first obtain a client with an access token from the session. The list is read by
 * hand, member by member, so that errors have fixed texts and an alternative member name is
 * accepted. Signing out everywhere makes its service call first, because clearing the session
 * removes the token that call needs.
 */
#include <ranges>

#include "base/text/percent.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

// One device of the list, read from the service and written to the caller under the same member
// names.
struct SessionItem {
    std::string id;
    std::string device_name;
    std::string platform;
    std::string app_version;
    std::uint64_t last_seen_at = 0;
    std::uint64_t created_at = 0;
    bool is_current = false;
};
KORVANE_JSON_RECORD(SessionItem,
                    json::record<SessionItem>("SessionItem", json::field("id", &SessionItem::id),
                                              json::field("device_name", &SessionItem::device_name),
                                              json::field("platform", &SessionItem::platform),
                                              json::field("app_version", &SessionItem::app_version),
                                              json::field("last_seen_at",
                                                          &SessionItem::last_seen_at),
                                              json::field("created_at", &SessionItem::created_at),
                                              json::field("is_current", &SessionItem::is_current)));

struct RevokeArgs {
    std::string id;
};
KORVANE_JSON_RECORD(RevokeArgs,
                    json::record<RevokeArgs>("RevokeArgs", json::field("id", &RevokeArgs::id)));

// The position of a name is the index that `read_field` switches on and the element's place in the
// array form, so the three must change together.
constexpr std::string_view kSessionKeys[] = {
    "id", "device_name", "platform", "app_version", "last_seen_at", "created_at", "is_current"};

// Gives each reading failure the same kind and prefix, whether it comes from the parser or from a
// check here.
CoreError parse_error(std::string text) {
    return CoreError{ErrorKind::Sync, "JSON parse error: " + std::move(text), 0};
}

// One member into its field, with the reader's own error texts.
json::Expected<void> read_field(SessionItem& item, std::size_t index, const json::Value& v) {
    // The two helpers read a value of their type into the given field and pass a type error up
    // unchanged.
    auto text = [&](std::string& out) -> json::Expected<void> {
        out = TRY(json::read_value<std::string>(v));
        return {};
    };
    auto number = [&](std::uint64_t& out) -> json::Expected<void> {
        out = TRY(json::read_value<std::uint64_t>(v));
        return {};
    };
    switch (index) {
        case 0:
            return text(item.id);
        case 1:
            return text(item.device_name);
        case 2:
            return text(item.platform);
        case 3:
            return text(item.app_version);
        case 4:
            return number(item.last_seen_at);
        case 5:
            return number(item.created_at);
        // Index 6, `is_current`. Callers pass indexes from 0 to 6, so nothing else arrives here.
        default:
            item.is_current = TRY(json::read_value<bool>(v));
            return {};
    }
}

// Accepts a session as an object or as an array of seven values in the order of `kSessionKeys`.
// Every field is required in both forms, so the defaults of `SessionItem` do not survive into a
// result.
Result<SessionItem> read_session_item(const json::Value& element) {
    SessionItem item;
    if (const auto* list = element.get<json::Array>()) {
        // Checked before the loop, which indexes the list without a bound check of its own.
        if (list->size() != 7)
            return std::unexpected(parse_error(
                json::invalid_length(list->size(), "struct SessionItem with 7 elements")));
        for (std::size_t i = 0; i < 7; ++i)
            if (auto read = read_field(item, i, (*list)[i]); !read)
                return std::unexpected(parse_error(read.error().text()));
        return item;
    }
    const auto* members = element.get<json::Object>();
    if (members == nullptr)
        return std::unexpected(parse_error(json::invalid_type(element, "struct SessionItem")));
    // Marks the fields already read, by index, to find duplicates during the loop and missing
    // members after it.
    bool seen[7] = {};
    for (const auto& [key, value] : *members) {
        // `last_used_at` is the service's other name for `last_seen_at`.
        const std::string_view name =
            key == "last_used_at" ? std::string_view("last_seen_at") : std::string_view(key);
        const auto* at = std::ranges::find(kSessionKeys, name);
        // Unknown members are skipped, so the service can add new ones without breaking the list.
        if (at == std::end(kSessionKeys)) continue;
        const auto index = static_cast<std::size_t>(at - std::begin(kSessionKeys));
        // Both spellings share one index: an object with `last_seen_at` and `last_used_at` is
        // refused as a duplicate of `last_seen_at`.
        if (seen[index]) return std::unexpected(parse_error(json::duplicate_field(name)));
        seen[index] = true;
        if (auto read = read_field(item, index, value); !read)
            return std::unexpected(parse_error(read.error().text()));
    }
    // Reports the first missing member in the order of `kSessionKeys`, whatever order the object
    // had.
    for (std::size_t i = 0; i < 7; ++i)
        if (!seen[i]) return std::unexpected(parse_error(json::missing_field(kSessionKeys[i])));
    return item;
}

// Members are visited in the order of the body, so of two faulty members the earlier one is
// reported. An empty array gives an empty list.
Result<std::vector<SessionItem>> read_session_list(std::string_view body) {
    auto value = json::parse(body, json::KeyOrder::document);
    if (!value) return std::unexpected(parse_error(value.error().text()));
    const auto* list = value->get<json::Array>();
    if (list == nullptr)
        return std::unexpected(parse_error(json::invalid_type(*value, "a sequence")));
    std::vector<SessionItem> items;
    // One bad element fails the whole list; no partial list is returned.
    for (const auto& element : *list) items.push_back(TRY(read_session_item(element)));
    return items;
}

Result<std::string> list_sessions(const CloudEnv& env) {
    std::vector<SessionItem> items;
    {
        // The scope ends the lock once the items are read, so the output is written without it.
        auto lock = lock_session(env);
        const ApiClient client = TRY(session_access_token(session_of(env)));
        net::HttpRequest request = api_request(client, "GET", "me/sessions");
        add_auth_headers(client, request);
        const auto reply = TRY(send_for_body(client, std::move(request), "me/sessions"));
        items = TRY(read_session_list(reply.body));
    }
    return json::to_string(items);
}

Result<std::string> revoke_session(const CloudEnv& env, const RevokeArgs& args) {
    auto lock = lock_session(env);
    const ApiClient client = TRY(session_access_token(session_of(env)));
    // The id becomes a single path segment: `a/b` is sent as `a%2Fb` and cannot reach another
    // route.
    net::HttpRequest request =
        api_request(client, "DELETE", "me/sessions/" + percent_encode_component(args.id));
    add_auth_headers(client, request);
    // The reply's content is not used; success is answered with null.
    TRY(send_expect_ok(client, std::move(request), "revoke session"));
    return std::string(kCloudNull);
}

// The result of the sign-out is not examined, so the user gets null in either case.
Result<std::string> logout(const CloudEnv& env) {
    const auto dir = app_dir_of(env);
    auto lock = lock_session(env);
    api_logout(session_of(env), dir);
    return std::string(kCloudNull);
}

// Signing out everywhere clears this device whatever the service answers, and says so when the
// other devices were not reached: the user must not believe they were signed out.
Result<std::string> logout_all(const CloudEnv& env) {
    const auto dir = app_dir_of(env);
    auto lock = lock_session(env);
    CloudSession& session = session_of(env);
    // Wrapped in a lambda so that a failure of any step, such as having no access token, lands in
    // `delivered` instead of leaving the function before the device is cleared.
    Status delivered = [&]() -> Status {
        const ApiClient client = TRY(session_access_token(session));
        net::HttpRequest request = api_request(client, "POST", "auth/logout-all");
        add_auth_headers(client, request);
        request.body = std::string();
        return send_expect_ok(client, std::move(request), "logout-all");
    }();
    // The local half of `api_logout`, without its `auth/logout`.
    LogoutFn service_logout = std::move(session.logout);
    session.logout = nullptr;
    api_logout(session, dir);
    session.logout = std::move(service_logout);
    // Reported last, when this device is already signed out.
    TRY(delivered);
    return std::string(kCloudNull);
}

}  // namespace

std::vector<Command> device_session_commands(std::shared_ptr<const CloudEnv> env) {
    return {
        command<NoArgs>({.name = "cloud_sessions", .needs_vault = false},
                        [env](const CommandInput<NoArgs>&) { return list_sessions(*env); }),
        command<RevokeArgs>(
            {.name = "cloud_revoke_session", .needs_vault = false},
            [env](const CommandInput<RevokeArgs>& in) { return revoke_session(*env, in.args); }),
        command<NoArgs>({.name = "cloud_logout", .needs_vault = false},
                        [env](const CommandInput<NoArgs>&) { return logout(*env); }),
        command<NoArgs>({.name = "cloud_logout_all", .needs_vault = false},
                        [env](const CommandInput<NoArgs>&) { return logout_all(*env); }),
    };
}

}  // namespace korvane::cloud
