/*
 * Creates vault invitations and accepts them. Both requests run under the session lock with a
 * fresh access token from the session. Accepting also takes the owner's public key from the reply
 * and pins its fingerprint in the credential store, where sign-in later looks it up before it
 * opens a member grant. The results go back to the caller as JSON text.
 */
#include <fmt/format.h>

#include "base/text/percent.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

// The service's answer to a new invitation, which is also what the caller gets: the reply is read
// into this record and written out again, so members not registered below are dropped.
struct InviteItem {
    std::string id;
    std::optional<std::string> email;
    std::string role;
    std::string status;
    std::uint64_t created_at = 0;
    std::uint64_t expires_at = 0;
    std::optional<std::string> owner_pk;
};
KORVANE_JSON_RECORD(
    InviteItem,
    json::record<InviteItem>("InviteItem", json::field("id", &InviteItem::id),
                             json::field("email", &InviteItem::email),
                             json::field("role", &InviteItem::role, json::defaulted),
                             json::field("status", &InviteItem::status, json::defaulted),
                             json::field("created_at", &InviteItem::created_at, json::defaulted),
                             json::field("expires_at", &InviteItem::expires_at),
                             json::field("owner_pk", &InviteItem::owner_pk)));

struct InviteArgs {
    std::string email;
    // None selects `kDefaultInviteLang`.
    std::optional<std::string> lang;
};
KORVANE_JSON_RECORD(InviteArgs,
                    json::record<InviteArgs>("InviteArgs", json::field("email", &InviteArgs::email),
                                             json::field("lang", &InviteArgs::lang)));

struct AcceptArgs {
    std::string id;
};
KORVANE_JSON_RECORD(AcceptArgs,
                    json::record<AcceptArgs>("AcceptArgs", json::field("id", &AcceptArgs::id)));

// Both members are none when the reply names no owner key. `owner_pk` alone means the text did not
// decode to 32 bytes, so nothing was pinned; with both set, the fingerprint matches the pin on
// this device.
struct AcceptInviteResult {
    std::optional<std::string> owner_pk;
    std::optional<std::string> owner_fingerprint;
};
KORVANE_JSON_RECORD(AcceptInviteResult,
                    json::record<AcceptInviteResult>(
                        "AcceptInviteResult",
                        json::field("owner_pk", &AcceptInviteResult::owner_pk),
                        json::field("owner_fingerprint", &AcceptInviteResult::owner_fingerprint)));

constexpr std::string_view kDefaultInviteLang = "id";

Result<InviteItem> create_invite(const CloudEnv& env, const InviteArgs& args) {
    auto lock = lock_session(env);
    const ApiClient client = TRY(session_access_token(session_of(env)));
    net::HttpRequest request = api_request(client, "POST", "vault/invites");
    add_auth_headers(client, request);
    // `value_or` replaces only a missing language; an empty string from the caller is sent as it
    // is.
    json_body(request,
              sorted_object({{"email", args.email},
                             {"lang", args.lang.value_or(std::string(kDefaultInviteLang))}}));
    const auto reply = TRY(send_for_body(client, std::move(request), "create invite"));
    return read_json<InviteItem>(reply);
}

// The owner key of an acceptance answer; the body is optional, so anything else counts as none.
std::optional<std::string> owner_key_text(std::string_view body) {
    auto value = json::parse(body);
    if (!value) return std::nullopt;
    const json::Value* member = value->find("owner_pk");
    // `get` yields a null pointer when the member is no string, so `{"owner_pk": 5}` ends as none,
    // just like a body without the member.
    const std::string* text = member != nullptr ? member->get<std::string>() : nullptr;
    if (text == nullptr) return std::nullopt;
    return *text;
}

// The owner key is pinned on first use: the first valid key an acceptance sees is trusted, and
// any later different key is refused until the user checks it with the owner.
Result<AcceptInviteResult> accept_invite(const CloudEnv& env, const AcceptArgs& args) {
    auto lock = lock_session(env);
    CloudSession& session = session_of(env);
    const ApiClient client = TRY(session_access_token(session));
    net::HttpRequest request =
        api_request(client, "POST", "invites/" + percent_encode_component(args.id) + "/accept");
    add_auth_headers(client, request);
    request.body = std::string();  // no body, with its length said, as a POST needs
    // The service has accepted the invitation from here on, whatever the device does next.
    const auto reply = TRY(send_for_body(client, std::move(request), "accept invite"));

    AcceptInviteResult result;
    result.owner_pk = owner_key_text(reply.body);
    // An acceptance without an owner key is still a success, and the pins stay as they are.
    if (!result.owner_pk) return result;
    const auto bytes = decode_base64_or_hex(*result.owner_pk);
    // The size must be exactly 32 before the copy below, which fills a fixed-size key. Text that
    // does not decode, or decodes to 31 or 33 bytes, goes back to the caller without a
    // fingerprint.
    if (!bytes || bytes->size() != 32) return result;
    PublicKey owner_pk{};
    std::copy(bytes->begin(), bytes->end(), owner_pk.begin());
    // Unlike a text of the wrong size, 32 bytes that are no usable key end in an error, and this
    // happens before the pin is read or written.
    if (!check_public_key(owner_pk))
        return fail(ErrorKind::Validation, "The owner public key is not a valid encryption key");
    const std::string fingerprint = key_fingerprint(owner_pk);

    // The owner's pin sits under the fixed name "owner", not under a user id.
    // `open_pending_member_grant` reads the same name at sign-in and skips the grant when it is
    // missing, so the two must agree.
    const auto pinned = TRY(get_pin(*session.store, "owner"));
    if (!pinned) {
        TRY(set_pin(*session.store, "owner", fingerprint));
    } else if (*pinned != fingerprint) {
        // The old pin is left in place, so a repeated attempt with the new key fails the same way.
        return fail(ErrorKind::KeyChanged,
                    fmt::format("The owner's key changed from {} to {}. Check the new fingerprint "
                                "with the owner before trusting it.",
                                *pinned, fingerprint));
    }
    // Reached only when the pin was just written or already equals this key's fingerprint.
    result.owner_fingerprint = fingerprint;
    return result;
}

}  // namespace

// Each handler holds its own copy of the shared pointer, so the environment lives as long as the
// commands do.
std::vector<Command> invitation_commands(std::shared_ptr<const CloudEnv> env) {
    return {
        command<InviteArgs>({.name = "cloud_invite", .needs_vault = false},
                            [env](const CommandInput<InviteArgs>& in) -> Result<std::string> {
                                return json::to_string(TRY(create_invite(*env, in.args)));
                            }),
        command<AcceptArgs>({.name = "cloud_accept_invite", .needs_vault = false},
                            [env](const CommandInput<AcceptArgs>& in) -> Result<std::string> {
                                return json::to_string(TRY(accept_invite(*env, in.args)));
                            }),
    };
}

}  // namespace korvane::cloud
