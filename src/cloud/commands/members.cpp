/*
 * Lists the vault's members and removes one of them, both under the session lock. For the list,
 * the fingerprints the service sends are replaced with ones computed here from pending keys or
 * read from this device's pins. A removal deletes the member on the service first and drops the
 * local pin afterwards.
 */
#include <algorithm>

#include "base/text/percent.hpp"
#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

struct MemberItem {
    std::string user_id;
    std::string email;
    std::string role;
    std::string status;
    // Filled by the service on reading, then overwritten by `list_members`; empty means this
    // device has no fingerprint to show.
    std::string fingerprint;
};
KORVANE_JSON_RECORD(MemberItem,
                    json::record<MemberItem>("MemberItem",
                                             json::field("user_id", &MemberItem::user_id),
                                             json::field("email", &MemberItem::email),
                                             json::field("role", &MemberItem::role),
                                             json::field("status", &MemberItem::status),
                                             json::field("fingerprint", &MemberItem::fingerprint)));

struct RemoveMemberArgs {
    std::string memberId;
    std::string otpToken;
};
KORVANE_JSON_RECORD(RemoveMemberArgs,
                    json::record<RemoveMemberArgs>(
                        "RemoveMemberArgs", json::field("memberId", &RemoveMemberArgs::memberId),
                        json::field("otpToken", &RemoveMemberArgs::otpToken)));

// The safety number of the key waiting in the member's first pending grant; none when there is
// no such grant or its key is unusable, later grants of the same member are not tried.
std::optional<std::string> pending_fingerprint(const std::vector<PendingGrantItem>& pending,
                                               const std::string& user_id) {
    const auto grant = std::ranges::find(pending, user_id, &PendingGrantItem::member_id);
    if (grant == pending.end()) return std::nullopt;
    const auto bytes = decode_base64_or_hex(grant->public_key);
    // A key of any other length cannot fill the fixed-size buffer below, so it counts as no
    // pending key and the caller falls back to the pin.
    if (!bytes || bytes->size() != 32) return std::nullopt;
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    if (!check_public_key(key)) return std::nullopt;
    return key_fingerprint(key);
}

// The owner must see the fingerprint of the key an approval would trust, which is the pending
// one when there is one; the service's own `fingerprint` is never passed on.
Result<std::vector<MemberItem>> list_members(const CloudEnv& env) {
    auto lock = lock_session(env);
    CloudSession& session = session_of(env);
    const ApiClient client = TRY(session_access_token(session));
    net::HttpRequest request = api_request(client, "GET", "vault/members");
    add_auth_headers(client, request);
    const auto reply = TRY(send_for_body(client, std::move(request), "get members"));
    std::vector<MemberItem> members = TRY(read_json<std::vector<MemberItem>>(reply));

    // A failed request for the pending grants counts as an empty list, so the members are still
    // shown, with pinned fingerprints only.
    const std::vector<PendingGrantItem> pending =
        api_pending_grants(client).value_or(std::vector<PendingGrantItem>{});
    // The pins are read at the first member without a usable pending key, and at most once. With
    // three members of whom the first has such a key, the read happens at the second and the third
    // reuses it.
    std::optional<Pins> pins;
    bool pins_read = false;
    for (MemberItem& member : members) {
        if (auto fingerprint = pending_fingerprint(pending, member.user_id)) {
            member.fingerprint = std::move(*fingerprint);
            // The pending key wins over a pin, even when the two differ, because it is the one
            // `approve_grant` would check.
            continue;
        }
        if (!pins_read) {
            // Set before the read, so a store that cannot be read is asked once and not again for
            // each member.
            pins_read = true;
            if (auto read = read_pins(*session.store)) pins = std::move(*read);
        }
        // The service's value must go before the lookup; otherwise it would survive for a member
        // without a pin or when the pins could not be read.
        member.fingerprint.clear();
        if (pins)
            if (auto it = pins->find(member.user_id); it != pins->end())
                member.fingerprint = it->second;
    }
    return members;
}

// The one-time token travels in the body of the DELETE request, while the member is named by the
// encoded path segment. An error from the service leaves the pin untouched, since the call returns
// before the pin is dropped.
Result<std::string> remove_member(const CloudEnv& env, const RemoveMemberArgs& args) {
    auto lock = lock_session(env);
    CloudSession& session = session_of(env);
    const ApiClient client = TRY(session_access_token(session));
    net::HttpRequest request =
        api_request(client, "DELETE", "vault/members/" + percent_encode_component(args.memberId));
    add_auth_headers(client, request);
    json_body(request, sorted_object({{"otp_token", args.otpToken}}));
    TRY(send_expect_ok(client, std::move(request), "remove member"));
    // The member is gone on the service; a pin that cannot be dropped only stays stale.
    (void)remove_pin(*session.store, args.memberId);
    return std::string(kCloudNull);
}

}  // namespace

// `list_members` returns records that still need writing as JSON, while `remove_member` already
// returns finished JSON text.
std::vector<Command> member_commands(std::shared_ptr<const CloudEnv> env) {
    return {
        command<NoArgs>({.name = "cloud_members", .needs_vault = false},
                        [env](const CommandInput<NoArgs>&) -> Result<std::string> {
                            return json::to_string(TRY(list_members(*env)));
                        }),
        command<RemoveMemberArgs>({.name = "cloud_remove_member", .needs_vault = false},
                                  [env](const CommandInput<RemoveMemberArgs>& in) {
                                      return remove_member(*env, in.args);
                                  }),
    };
}

}  // namespace korvane::cloud
