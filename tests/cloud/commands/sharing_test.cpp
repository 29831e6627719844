/*
 * Tests sharing a vault between accounts, from listing and inviting members to approving, removing
 * and syncing. The first tests set the service's answers by hand and look at single commands,
 * mostly at how a key is compared with its pin. `ApprovingOwner` prepares one owner with a member
 * waiting for the vault key. `SharedVault` runs two complete devices through one fake service in
 * small steps that pass ids on through the fixture's fields, so their order counts.
 * `SharedVaultSync` adds a sync installation for each device and follows the shared files from
 * registration to the deletion of the owner's account.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "cloud/commands/account_device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/secrets.hpp"
#include "config/config.hpp"
#include "sync/engine/report.hpp"
#include "sync/install.hpp"
#include "sync/providers/cloud/cloud_provider.hpp"

namespace korvane::cloud {
namespace {

using korvane::SyncReport;
using testing::FakeCloud;

// Goes through the JSON writer, so quotes and other special characters in a message are escaped as
// JSON needs. The code comes before the message, as in the replies.
std::string error_json(std::string_view code, std::string_view message) {
    return json::to_string(json::Value(json::Object{{"code", code}, {"message", message}}));
}

// A device signed in by a stored refresh token alone, for the tables whose service answers are
// set by hand.
void sign_in_by_token(FakeCloud& cloud, AccountDevice& device) {
    // The token has to be known on both sides: the service must accept it and the device must find
    // it in its store. A failed assertion here ends this helper only, and the calling test goes
    // on.
    cloud.add_refresh_token("r-table");
    ASSERT_TRUE(device.store.write(kRefreshKind, "", "r-table"));
}

std::string base64_standard(const PublicKey& key) {
    // 32 bytes become 44 characters, one of them padding, plus the closing zero, so 64 leaves
    // room. This variant uses `+`, `/` and `=`, unlike the URL form the app sends.
    char out[64];
    sodium_bin2base64(out, sizeof out, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    return out;
}

std::string lower(std::string text) {
    // The cast matters: `tolower` is undefined for negative values, which a plain `char` may hold
    // for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes a list of pairs and not a map, because some tests need two grants for the same member in a
// given order.
std::string pending_json(std::vector<std::pair<std::string, std::string>> grants) {
    json::Array items;
    for (auto& [member, key] : grants)
        items.emplace_back(json::Object{{"member_id", member},
                                        {"email", member + "@x.io"},
                                        {"public_key", key},
                                        {"key_changed", false}});
    return json::to_string(json::Value(json::Object{{"pending", std::move(items)}}));
}

// `extra` is raw JSON text placed before the closing brace, so it has to begin with a comma. It
// may repeat a name the row already has, which is how a duplicate is tested.
std::string member_row(const std::string& id, const std::string& extra = "") {
    return R"({"user_id":")" + id + R"(","email":")" + id +
           R"(@x.io","role":"member","status":"pending")" + extra + "}";
}

TEST(CloudSharing, RefusesBadArgumentsAndMissingSignInBeforeAnyRequest) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // The arguments are complete here, so the missing sign-in is the one thing left to refuse.
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"cloud_members", "{}"},
             {"cloud_invite", R"({"email":"b@x.io"})"},
             {"cloud_accept_invite", R"({"id":"i"})"},
             {"cloud_approve_grant", R"({"memberId":"m","expectedFingerprint":"AAAAA"})"}})
        EXPECT_EQ(device.call(name, args).json,
                  error_json("auth_required", "Please sign in to Korvane Cloud."))
            << name;
    // The device is not signed in here either, yet the missing argument is what gets reported:
    // arguments are checked before the session.
    EXPECT_EQ(
        device.call("cloud_approve_grant", R"({"memberId":"m"})").json,
        R"("invalid args `expectedFingerprint` for command `cloud_approve_grant`: command cloud_approve_grant missing required key expectedFingerprint")");
    EXPECT_FALSE(device.call("cloud_accept_invite", R"({"id":7})").ok);
    EXPECT_TRUE(cloud.requests().empty());
}

TEST(CloudMembers, ShowsThePendingKeyBeforeThePinAndNeverTheServicesFingerprint) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    sign_in_by_token(cloud, device);
    const PublicKey pending_key = new_key_pair().public_key;
    const std::string fp = key_fingerprint(pending_key);
    const std::string zero(64, '0');
    // 31 bytes, one too few for a key, although the hex text itself is well formed.
    const std::string short_key = hex_lower(std::span(pending_key).first(31));
    // The pins are readable words and not real fingerprints, so the result shows at once whether a
    // row was filled from a pin or from a pending key.
    ASSERT_TRUE(device.store.write(
        kPinsKind, "", R"({"a":"PIN A","b":"PIN B","d":"PIN D","m5":"PIN M5","_account":"me"})"));
    // The service claims the genuine pending key's fingerprint for all six rows. If its word were
    // taken, rows b to e would show `fp` as well; instead they show a pin or nothing.
    const std::string service_fp = R"(,"fingerprint":")" + fp + R"(")";
    cloud.set_members("[" + member_row("a", service_fp) + "," + member_row("b", service_fp) + "," +
                      member_row("c", service_fp) + "," + member_row("d", service_fp) + "," +
                      member_row("m5", service_fp) + "," + member_row("e", service_fp) + "]");
    // The upper-case `M5` must not match the member `m5`. For e the text is no key in any encoding
    // and there is no pin, so its fingerprint stays empty.
    cloud.set_pending_grants(pending_json({{"a", hex_lower(pending_key)},
                                           {"b", short_key},
                                           {"d", zero},
                                           {"d", hex_lower(pending_key)},
                                           {"M5", hex_lower(pending_key)},
                                           {"e", "not a key!"}}));
    const json::Value reply = json::parse(device.ok("cloud_members")).value();
    std::vector<std::string> shown;
    for (const json::Value& row : *reply.get<json::Array>())
        shown.push_back(member_text(row, "fingerprint"));
    // a: the pending key wins over its pin; b, d: an unusable pending key (d's second, valid
    // grant is not tried) falls back to the pin; c: neither; m5: ids match byte for byte only.
    EXPECT_EQ(shown, (std::vector<std::string>{fp, "PIN B", "", "PIN D", "PIN M5", ""}));
    EXPECT_TRUE(
        device.ok("cloud_members")
            .starts_with(
                R"([{"user_id":"a","email":"a@x.io","role":"member","status":"pending","fingerprint":")"));

    // A failing grants request, or pins that cannot be read, cost only the fingerprints.
    cloud.fail_next({"GET", "vault/grants/pending", 500, "boom", {}});
    // With the grants missing, row a loses the precedence of its pending key and shows its pin.
    // The command still succeeds, as the list itself arrived.
    EXPECT_NE(device.ok("cloud_members").find(R"("fingerprint":"PIN A")"), std::string::npos);
    // Now neither source is usable: the pins are not JSON and the grants reply has no list. The
    // row is shown with an empty fingerprint.
    ASSERT_TRUE(device.store.write(kPinsKind, "", "not json"));
    cloud.set_pending_grants("{}");
    EXPECT_NE(
        device.ok("cloud_members")
            .find(
                R"("user_id":"a","email":"a@x.io","role":"member","status":"pending","fingerprint":"")"),
        std::string::npos);

    cloud.set_members("[]");
    cloud.clear_requests();
    // The grants are requested even for an empty member list, and once per call.
    EXPECT_EQ(device.ok("cloud_members"), "[]");
    EXPECT_EQ(cloud.requests_to("vault/grants/pending").size(), 1u);

    // The service's fingerprint is not shown, but it must be there as text: a row without it or
    // with null fails the whole list. A repeated `role` and an object in place of the list fail
    // too.
    for (const std::string& rows :
         {"[" + member_row("a") + "]", "[" + member_row("a", R"(,"fingerprint":null)") + "]",
          "[" + member_row("a", R"(,"fingerprint":"x","role":"r")") + "]",
          std::string(R"({"members":[]})")}) {
        cloud.set_members(rows);
        const auto failed = device.call("cloud_members");
        EXPECT_TRUE(
            failed.json.starts_with(R"({"code":"sync_error","message":"JSON parse error: )"))
            << rows << " -> " << failed.json;
    }
}

TEST(CloudRemoveMember, SendsTheCodeAndForgetsOnlyThatMembersPinAfterTheServiceAgrees) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // All arguments are given, so the missing sign-in is reported. The next call lacks the code
    // and is refused as well, both without a request.
    EXPECT_EQ(device.call("cloud_remove_member", R"({"memberId":"m","otpToken":"t"})").json,
              error_json("auth_required", "Please sign in to Korvane Cloud."));
    EXPECT_FALSE(device.call("cloud_remove_member", R"({"memberId":"m"})").ok);
    EXPECT_TRUE(cloud.requests().empty());
    sign_in_by_token(cloud, device);

    // The member id contains slashes, dots and a question mark. Placed in the path unencoded, it
    // would address something else, so the requests below must use `m%2F..%2Fx%3F`.
    const std::string pins = R"({"_account":"me","keep":"K","m/../x?":"M"})";
    ASSERT_TRUE(device.store.write(kPinsKind, "", pins));
    cloud.fail_next({"DELETE",
                     "vault/members/",
                     400,
                     R"({"error":{"code":"INVALID_OTP","message":"Bad code"}})",
                     {}});
    EXPECT_EQ(device.call("cloud_remove_member", R"({"memberId":"m/../x?","otpToken":"t1"})").json,
              error_json("invalid_otp", "Bad code"));
    // The service refused, so the member still belongs to the vault and the pin has to stay.
    // Forgetting it first would lose the verified key over a mistyped code.
    EXPECT_EQ(device.entry("cloud:pins"), pins);

    // A 204 has no body, which must count as success and not as a parse error.
    cloud.fail_next({"DELETE", "vault/members/", 204, "", {}});
    EXPECT_EQ(device.ok("cloud_remove_member", R"({"memberId":"m/../x?","otpToken":"t2"})"),
              "null");
    EXPECT_EQ(device.entry("cloud:pins"), R"({"_account":"me","keep":"K"})");
    // Both attempts are counted, the refused one and the accepted one.
    EXPECT_EQ(cloud.requests_to("vault/members/m%2F..%2Fx%3F").size(), 2u);

    // Without a pins entry nothing is created.
    ASSERT_TRUE(device.store.remove(kPinsKind, ""));
    cloud.fail_next({"DELETE", "vault/members/", 204, "", {}});
    EXPECT_EQ(device.ok("cloud_remove_member", R"({"memberId":"keep","otpToken":"t3"})"), "null");
    EXPECT_FALSE(device.entry("cloud:pins").has_value());
}

TEST(CloudInvite, SendsTheLanguageAndAnswersTheSevenMembersOfTheInvitation) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    FakeCloud::Account owner;
    owner.id = "usr_o";
    owner.email = "o@x.io";
    owner.vault_id = "vlt_o";
    cloud.put_account(owner);
    // The token is tied to the owner's address, because the service needs to know whose vault the
    // invitation is for.
    cloud.add_refresh_token("r-owner", "o@x.io");
    ASSERT_TRUE(device.store.write(kRefreshKind, "", "r-owner"));
    struct LangCase {
        std::string args;
        std::string body;
    };
    // A missing language and a null both become `id`, while an empty text is a value of its own
    // and is passed on. The empty address is not refused by the device either.
    for (const LangCase& c :
         {LangCase{R"({"email":"b@x.io"})", R"({"email":"b@x.io","lang":"id"})"},
          LangCase{R"({"email":"b@x.io","lang":null})", R"({"email":"b@x.io","lang":"id"})"},
          LangCase{R"({"email":"","lang":""})", R"({"email":"","lang":""})"}}) {
        cloud.clear_requests();
        EXPECT_TRUE(device.ok("cloud_invite", c.args).starts_with(R"({"id":"inv_)"));
        ASSERT_EQ(cloud.requests_to("vault/invites").size(), 1u) << c.args;
        EXPECT_EQ(cloud.requests_to("vault/invites")[0].body, c.body);
    }
    EXPECT_FALSE(device.call("cloud_invite", R"({"email":"b@x.io","lang":5})").ok);

    // An empty `reply` can serve as a mark because no successful reply is empty.
    struct ReplyCase {
        std::string body;
        std::string reply;  // empty: a JSON parse error
    };
    // `id` and `expires_at` are required, and the other members have a default when absent: null,
    // empty text or 0. A default does not excuse a wrong value, so a null role, a negative or
    // fractional time and a repeated id are refused. `owner_pk` is passed on without being checked
    // as a key.
    for (
        const ReplyCase& c : {
            ReplyCase{
                R"({"id":"i","expires_at":9})",
                R"({"id":"i","email":null,"role":"","status":"","created_at":0,"expires_at":9,"owner_pk":null})"},
            ReplyCase{
                R"({"extra":[1],"owner_pk":"not a key","expires_at":2,"created_at":1,"status":"pending","role":"member","email":"b@x.io","id":"i"})",
                R"({"id":"i","email":"b@x.io","role":"member","status":"pending","created_at":1,"expires_at":2,"owner_pk":"not a key"})"},
            ReplyCase{R"({"id":"i"})", ""},
            ReplyCase{R"({"id":"i","expires_at":2,"created_at":-1})", ""},
            ReplyCase{R"({"id":"i","expires_at":2,"created_at":1.5})", ""},
            ReplyCase{R"({"id":"i","expires_at":2,"role":null})", ""},
            ReplyCase{R"({"id":"i","expires_at":2,"id":"j"})", ""},
        }) {
        cloud.fail_next({"POST", "vault/invites", 201, c.body, {}});
        const auto reply = device.call("cloud_invite", R"({"email":"b@x.io"})");
        if (c.reply.empty())
            EXPECT_TRUE(
                reply.json.starts_with(R"({"code":"sync_error","message":"JSON parse error: )"))
                << c.body << " -> " << reply.json;
        else
            EXPECT_EQ(reply.json, c.reply);
    }
}

TEST(CloudAcceptInvite, PinsTheOwnersKeyOnFirstUseAndRefusesAnotherOne) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    sign_in_by_token(cloud, device);
    const PublicKey owner = new_key_pair().public_key;
    const std::string fp = key_fingerprint(owner);
    // Queues the service's answer and then accepts the same invitation. The queue has to be filled
    // for each call, since one entry serves one request.
    auto accept = [&](const std::string& body) {
        cloud.fail_next({"POST", "invites/", 200, body, {}});
        return device.call("cloud_accept_invite", R"({"id":"inv/1?"})");
    };

    // No usable owner key: the invitation is accepted and the pins are not touched.
    for (const char* body :
         {"{}", R"({"owner_pk":null})", R"({"owner_pk":5})", "", "not json", R"(["owner_pk"])"}) {
        EXPECT_EQ(accept(body).json, R"({"owner_pk":null,"owner_fingerprint":null})") << body;
    }
    // Text that does not decode to a key is handed back as it came, without a fingerprint, and
    // leaves no pin.
    const std::string short_key = hex_lower(std::span(owner).first(31));
    EXPECT_EQ(accept(R"({"owner_pk":")" + short_key + R"("})").json,
              R"({"owner_pk":")" + short_key + R"(","owner_fingerprint":null})");
    EXPECT_FALSE(device.entry("cloud:pins").has_value());
    EXPECT_EQ(accept(R"({"owner_pk":")" + std::string(64, '0') + R"("})").json,
              error_json("validation", "The owner public key is not a valid encryption key"));
    // Eight acceptances were sent: six without a key, one with 31 bytes and one with the refused
    // key. Even that refusal comes after the request, as the key is only known from the answer.
    EXPECT_EQ(cloud.requests_to("invites/inv%2F1%3F/accept").size(), 8u);

    // Every encoding of the key gives the one pin; other names stay.
    ASSERT_TRUE(device.store.write(kPinsKind, "", R"({"_account":"me","m1":"M"})"));
    std::string b64 = base64_standard(owner);
    // Hex, URL base64, and standard base64 with and without its padding. The reply repeats the
    // text as given, while the pin is made from the decoded key. From the second round on the pin
    // already exists, so this also shows that an equal one is accepted.
    for (const std::string& text :
         {hex_lower(owner), base64url_encode(owner), b64, b64.substr(0, b64.find('='))}) {
        EXPECT_EQ(accept(R"({"vault_id":"v","owner_pk":")" + text + R"("})").json,
                  R"({"owner_pk":")" + text + R"(","owner_fingerprint":")" + fp + R"("})");
        EXPECT_EQ(device.entry("cloud:pins"),
                  R"({"_account":"me","m1":"M","owner":")" + fp + R"("})");
    }

    const std::string other = key_fingerprint(new_key_pair().public_key);
    // The second value is the same fingerprint in lower case. It is refused too, so the owner's
    // pin is compared exactly, unlike a member's pin at approval. In both cases the stored entry
    // stays as it was, and the user can compare the two numbers.
    for (const std::string& pinned : {other, lower(fp)}) {
        const std::string pins = R"({"owner":")" + pinned + R"("})";
        ASSERT_TRUE(device.store.write(kPinsKind, "", pins));
        EXPECT_EQ(accept(R"({"owner_pk":")" + hex_lower(owner) + R"("})").json,
                  error_json("key_changed", "The owner's key changed from " + pinned + " to " + fp +
                                                ". Check the new fingerprint with the owner "
                                                "before trusting it."));
        EXPECT_EQ(device.entry("cloud:pins"), pins);
    }
    // Valid JSON, but not an object. Treating it as "no pins yet" would accept any key as a first
    // one, so the command refuses and leaves the entry alone. The member list, by contrast,
    // tolerates unreadable pins.
    ASSERT_TRUE(device.store.write(kPinsKind, "", "[1]"));
    EXPECT_EQ(
        accept(R"({"owner_pk":")" + hex_lower(owner) + R"("})").json,
        error_json("key_changed", "Trusted safety numbers could not be read. Verify them again."));
    EXPECT_EQ(device.entry("cloud:pins"), "[1]");
}

// An owner with a vault, its keys on this device and one member waiting for the key grant.
struct ApprovingOwner {
    // The order of the fields counts, because they are initialised from top to bottom: the device
    // needs the service, and `fp` is computed from the member's key pair.
    FakeCloud cloud;
    AccountDevice device{cloud};
    KeyPair owner = new_key_pair();
    KeyPair member = new_key_pair();
    Key32 vault_key = random_key();
    std::string fp = key_fingerprint(member.public_key);

    // Builds both sides so that they agree: the service knows the owner's public key, the vault at
    // generation 2 and the waiting member, and the device holds the matching secret key and the
    // vault key under `vlt_1:2`. The checks are `EXPECT_` ones because the `ASSERT_` forms contain
    // a return that a constructor does not allow.
    ApprovingOwner() {
        FakeCloud::Account account;
        account.id = "usr_o";
        account.email = "o@x.io";
        account.public_key = hex_lower(owner.public_key);
        account.vault_id = "vlt_1";
        account.vault_generation = 2;
        cloud.put_account(account);
        FakeCloud::Account joined;
        // The slash makes sure that the id is encoded in the path, which is why `posted` looks for
        // `m%2F1`.
        joined.id = "m/1";
        joined.email = "m@x.io";
        joined.public_key = hex_lower(member.public_key);
        cloud.put_account(joined);
        cloud.add_member("o@x.io", "m@x.io");
        cloud.add_refresh_token("r-owner", "o@x.io");
        EXPECT_TRUE(device.store.write(kRefreshKind, "", "r-owner"));
        EXPECT_TRUE(device.store.write(kUserSkKind, "", hex_lower(owner.secret_key.bytes)));
        EXPECT_TRUE(device.store.write(kVaultKeyKind, "vlt_1:2", hex_lower(vault_key.bytes)));
    }
    CommandReply approve(const std::string& expected, const std::string& member_id = "m/1") {
        return device.call(
            "cloud_approve_grant",
            AccountDevice::args({{"memberId", member_id}, {"expectedFingerprint", expected}}));
    }
    std::size_t posted() const { return cloud.requests_to("vault/grants/m%2F1").size(); }
    // Changes the service's record alone. The keys on the device keep their old names, which is
    // how a test makes the two disagree.
    void change_vault(std::string id, std::uint64_t generation) {
        FakeCloud::Account account = *cloud.account("o@x.io");
        account.vault_id = std::move(id);
        account.vault_generation = generation;
        cloud.put_account(account);
    }
};

TEST(CloudApproveGrant, SealsTheVaultKeyForTheVerifiedMemberKeyOnly) {
    ApprovingOwner o;
    // The fingerprint as a person might type it: the first 17 characters in lower case, then a tab
    // and a line break in the middle.
    const std::string typed = lower(o.fp.substr(0, 17)) + "\t\n" + o.fp.substr(17);
    std::string wrong = o.fp;
    // Changes one character, and picks the letter so that the result is certain to differ.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    // Only white space, which leaves nothing after normalising. This is refused before the pending
    // grants are even requested.
    EXPECT_EQ(o.approve(" \t\n").json,
              error_json("validation", "Expected fingerprint cannot be empty."));
    EXPECT_TRUE(o.cloud.requests_to("vault/grants/pending").empty());
    EXPECT_EQ(o.approve(wrong).json,
              error_json("key_changed", "The member's key is not the one you verified."));
    // Member ids are compared with their case, unlike fingerprints.
    EXPECT_EQ(o.approve(o.fp, "M/1").json,
              error_json("not_found", "Pending member grant not found."));
    // The refused attempts left no pin; one is written after the expected fingerprint has matched.
    EXPECT_FALSE(o.device.entry("cloud:pins").has_value());

    // A pin written in another case and spacing matches and is rewritten in the spaced form.
    ASSERT_TRUE(o.device.store.write(kPinsKind, "",
                                     R"({"m/1":")" + lower(normalize_fingerprint(o.fp)) + R"("})"));
    ASSERT_EQ(o.approve(typed).json, "null");
    EXPECT_EQ(o.device.entry("cloud:pins"), R"({"m/1":")" + o.fp + R"("})");
    ASSERT_EQ(o.posted(), 1u);
    const json::Value body = json::parse(o.cloud.requests_to("vault/grants/m%2F1")[0].body).value();
    // The wrapped vault key is all that is sent; no name or fingerprint goes with it.
    ASSERT_EQ(body.get<json::Object>()->size(), 1u);
    const std::string grant = member_text(body, "member_grant");
    // 104 bytes take 139 characters and would need one `=` to fill the last group, so the next
    // check really shows that the padding is left out.
    EXPECT_EQ(decode_base64_or_hex(grant).value().size(), 104u);
    EXPECT_EQ(grant.find_first_of("+/="), std::string::npos);
    // Opens the grant as the member's device would, with the member's secret key, the owner's
    // public key, the vault id, generation 2 and the member id. Comparing the result with the
    // vault key proves that the right key was sealed.
    const auto opened = open_member_grant(o.member.secret_key, o.owner.public_key,
                                          o.owner.public_key, grant, "vlt_1", 2, "m/1");
    ASSERT_TRUE(opened) << error_message(opened.error());
    EXPECT_TRUE(keys_equal(*opened, o.vault_key));

    // A pinned key that differs is refused even when the expected fingerprint matches.
    o.cloud.set_pending_grants(pending_json({{"m/1", hex_lower(o.member.public_key)}}));
    const std::string old_pin = "AAAAA BBBBB";
    ASSERT_TRUE(o.device.store.write(kPinsKind, "", R"({"m/1":")" + old_pin + R"("})"));
    EXPECT_EQ(o.approve(o.fp).json,
              error_json("key_changed", "Member public key changed from previously pinned " +
                                            old_pin + " to " + o.fp));
    // Still the one grant from before: a conflict with the pin is found before anything is posted.
    EXPECT_EQ(o.posted(), 1u);

    // Two grants for one member: only the first counts.
    ASSERT_TRUE(o.device.store.remove(kPinsKind, ""));
    o.cloud.set_pending_grants(
        pending_json({{"m/1", std::string(64, '0')}, {"m/1", hex_lower(o.member.public_key)}}));
    // The typed fingerprint belongs to the second grant's key. The reply is about the first key
    // itself and not `key_changed`, so a key is validated before its fingerprint is compared.
    EXPECT_EQ(o.approve(o.fp).json,
              error_json("validation", "Invalid non-contributory public key"));
}

// Pinning comes before the owner's secrets are looked up. When one of them is missing, the user's
// comparison of the fingerprint is therefore not lost, and nothing is posted.
TEST(CloudApproveGrant, KeepsTheVerifiedPinWhenTheOwnersSecretsAreMissing) {
    struct Case {
        std::function<void(ApprovingOwner&)> setup;
        std::string reply;
    };
    // The cases break one thing each, in the order the command needs them: no secret key, a secret
    // key of the wrong length (`abcd` is 2 bytes), no vault, and a vault key of another
    // generation. In the last one the device has `vlt_1:2` while the service is at generation 3.
    const std::vector<Case> cases = {
        {[](ApprovingOwner& o) { (void)o.device.store.remove(kUserSkKind, ""); },
         error_json("sync_error", "Owner secret key not in keychain.")},
        {[](ApprovingOwner& o) { (void)o.device.store.write(kUserSkKind, "", "abcd"); },
         error_json("validation", "Expected 32-byte key (64 hex characters), got 2 bytes")},
        {[](ApprovingOwner& o) { o.change_vault("", 0); },
         error_json("sync_error", "Vault not found for owner.")},
        {[](ApprovingOwner& o) {
             // The vault was re-keyed; only the earlier generation's key is here.
             o.change_vault("vlt_1", 3);
         },
         error_json("sync_error", "Vault key not found in keychain.")},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that neither the pin nor the damaged store carries over.
        ApprovingOwner o;
        c.setup(o);
        EXPECT_EQ(o.approve(o.fp).json, c.reply);
        EXPECT_EQ(o.device.entry("cloud:pins"), R"({"m/1":")" + o.fp + R"("})");
        EXPECT_EQ(o.posted(), 0u);
    }
}

// Two devices, an owner and a member, each with its own store and folder, through one service.
// Each step is its own call so that further steps (syncing the shared vault) fit between them.
class SharedVault : public ::testing::Test {
  protected:
    // Declared before the two devices that refer to it. The ids below start empty and are filled
    // by the steps: `register_and_provision` sets the vault and the member, and `invite` sets the
    // invitation, so these two must run before the steps that use the values.
    FakeCloud cloud;
    AccountDevice owner{cloud};
    AccountDevice member{cloud};
    std::string vault_id;
    std::string invite_id;
    std::string member_id;
    std::string owner_recovery;

    void register_and_provision() {
        owner_recovery = owner.register_account("owner@x.io", "owner pw");
        // Asking for the status is what creates the owner's vault and its first key; right after
        // registering there is no id to read.
        const json::Value status = owner.status();
        vault_id = member_text(*status.find("vault"), "id");
        ASSERT_TRUE(vault_id.starts_with("vlt_")) << json::to_string(status);
        member.register_account("member@x.io", "member pw");
        member_id = *member.managed.session.user_id;
    }
    void invite() {
        const json::Value invitation =
            json::parse(owner.ok("cloud_invite",
                                 AccountDevice::args({{"email", "member@x.io"}, {"lang", "en"}})))
                .value();
        invite_id = member_text(invitation, "id");
        // The invitation must name the key the service holds now, since that is the one the
        // member's device pins when it accepts.
        EXPECT_EQ(member_text(invitation, "owner_pk"), cloud.account("owner@x.io")->public_key);
    }
    // No screen accepts an invitation; the member's device does it at command level.
    void accept() {
        const json::Value accepted =
            json::parse(member.ok("cloud_accept_invite", AccountDevice::args({{"id", invite_id}})))
                .value();
        // The fingerprint is computed here from the service's key, independently of the device's
        // reply.
        EXPECT_EQ(member_text(accepted, "owner_fingerprint"), owner_fingerprint());
    }
    void approve() {
        // Accepting put the member in the queue. The count falls back to 0 once the grant is
        // posted, so the step can be repeated after a new invitation.
        EXPECT_EQ(json::to_string(*owner.status().find("pending_approvals")), "1");
        // The owner compares the number its screen shows with the one the member reads out.
        const std::string shown = member_fingerprint_on_owner_screen();
        EXPECT_EQ(shown, key_fingerprint(member_public_key()));
        // Passed in lower case although the screen shows it otherwise, so the tolerant comparison
        // is used on the whole path too.
        EXPECT_EQ(owner.ok("cloud_approve_grant",
                           AccountDevice::args(
                               {{"memberId", member_id}, {"expectedFingerprint", lower(shown)}})),
                  "null");
        EXPECT_EQ(json::to_string(*owner.status().find("pending_approvals")), "0");
    }
    // Signing in is when the member's device fetches the grant and opens it with its own secret
    // key. Afterwards both stores hold the same key for generation 1, and the service has a grant
    // the member made for itself. It needs a finished approval.
    void member_signs_in() {
        ASSERT_EQ(member.login("member@x.io", "member pw"), "null");
        EXPECT_EQ(member.entry("cloud:vault:" + vault_id + ":1"),
                  owner.entry("cloud:vault:" + vault_id + ":1"));
        EXPECT_FALSE(cloud.account("member@x.io")->member_self_grant.empty());
    }
    void remove_member() {
        const json::Value code = owner.verify("owner@x.io", "remove_member");
        const std::string token = member_text(code, "otp_token");
        EXPECT_EQ(owner.ok("cloud_remove_member",
                           AccountDevice::args({{"memberId", member_id}, {"otpToken", token}})),
                  "null");
        // Counts the requests since the list was last cleared, so a second removal in the same
        // test would need `clear_requests` first.
        const auto sent = cloud.requests_to("vault/members/" + member_id);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, R"({"otp_token":")" + token + R"("})");
        EXPECT_TRUE(cloud.account("member@x.io")->member_of.empty());
        // The pin goes with the member. If the person is invited again, the key has to be verified
        // again.
        EXPECT_EQ(owner.entry("cloud:pins")->find(member_id), std::string::npos);
        const json::Value left = json::parse(owner.ok("cloud_members")).value();
        // The row that remains is the owner's own.
        EXPECT_EQ(left.get<json::Array>()->size(), 1u);
    }

    std::string owner_fingerprint() {
        auto key = decode_base64_or_hex(cloud.account("owner@x.io")->public_key).value();
        // The span has a fixed length and reads exactly 32 bytes, so the account's key must decode
        // to that many.
        return key_fingerprint(std::span<const unsigned char, 32>(key.data(), 32));
    }
    PublicKey member_public_key() {
        auto key = decode_base64_or_hex(cloud.account("member@x.io")->public_key).value();
        PublicKey out{};
        std::copy(key.begin(), key.end(), out.begin());
        return out;
    }
    std::string member_fingerprint_on_owner_screen() {
        const json::Value rows = json::parse(owner.ok("cloud_members")).value();
        for (const json::Value& row : *rows.get<json::Array>())
            if (member_text(row, "user_id") == member_id) return member_text(row, "fingerprint");
        // No fingerprint looks like this, so a missing row makes the caller's comparison fail with
        // a readable text.
        return "<not listed>";
    }
};

// The calls build on each other: without the acceptance nothing waits for approval, and without
// the approval the sign-in brings no vault key.
TEST_F(SharedVault, OwnerInvitesApprovesAndRemovesAMemberWhoGetsTheVaultKey) {
    register_and_provision();
    invite();
    accept();
    approve();
    member_signs_in();
    // The owner's screen now shows the number it pinned at approval.
    EXPECT_EQ(member_fingerprint_on_owner_screen(), key_fingerprint(member_public_key()));
    remove_member();
}

// The shared vault synced by both devices, each building its provider from its own store.
class SharedVaultSync : public SharedVault {
  protected:
    // Each installation has its own home and vault folder, so a file can pass from one to the
    // other through the service alone.
    sync::Install owner_app;
    sync::Install member_app;

    // Points the owner's account commands at the settings folder of its sync installation. That
    // lets the deletion at the end clear the same target that syncing uses. The callback holds its
    // own copy of the path.
    void SetUp() override {
        // The providers' own clients speak plain http to the stand-in on this machine.
        set_cloud_e2e_build(true);
        // The owner's settings are the ones its account commands keep.
        owner.env->app_data_dir =
            [dir = owner_app.home.path()]() -> std::optional<std::filesystem::path> { return dir; };
    }
    // Runs after a failed test too, so the switch does not stay on for the tests that follow.
    void TearDown() override { set_cloud_e2e_build(false); }

    // Joins one device's account with its sync installation: the provider reads keys from that
    // device's store and renews tokens through its session. The environment is set up again for
    // each pass and copied into the callback, so it follows a new sign-in. Address and vault id go
    // into the JSON as they are and must not need escaping.
    CommandResult sync_pass(AccountDevice& device, sync::Install& app, const std::string& email) {
        sync::CloudTargetEnv env{&device.store, device.managed.session.renewal, cloud.base_url()};
        app.env->cloud = [env](const KorvaneCloudTarget& t) {
            return sync::build_cloud_provider(env, t);
        };
        return app.call("sync_run", R"({"target":{"kind":"korvaneCloud","accountEmail":")" + email +
                                        R"(","vaultId":")" + vault_id + R"("}})");
    }
    SyncReport synced(AccountDevice& device, sync::Install& app, const std::string& email) {
        auto ran = sync_pass(device, app, email);
        EXPECT_TRUE(ran) << email << ": " << error_message(korvane::testing::core_error(ran));
        // Stops before the failed result is read. The empty report then also fails a caller that
        // expects a file to have moved.
        if (!ran) return {};
        return json::read_text<SyncReport>(*ran).value();
    }
    // The owner's reset: keep mode with the recovery key, fresh mode without; the reply.
    std::string reset_owner_password(const std::string& password,
                                     const std::optional<std::string>& recovery_key) {
        // A new code is verified for each reset, which also delivers the wrapped copy that keep
        // mode opens with the recovery key.
        const json::Value verified = owner.verify("owner@x.io", "reset");
        EXPECT_EQ(member_text(verified, "user_id"), cloud.account("owner@x.io")->id);
        json::Object args{{"otpToken", member_text(verified, "otp_token")},
                          {"newPassword", password},
                          {"userId", member_text(verified, "user_id")},
                          {"wrappedSkRecoveryInput", member_text(verified, "wrapped_sk_recovery")}};
        // This argument alone decides the mode. Left out, the wrapped copy is still passed on, but
        // the reset makes new keys.
        if (recovery_key) args.emplace_back("recoveryKey", *recovery_key);
        return owner.ok("cloud_reset_password", AccountDevice::args(args));
    }
    SyncReport owner_syncs() { return synced(owner, owner_app, "owner@x.io"); }
    SyncReport member_syncs() { return synced(member, member_app, "member@x.io"); }
};

// Plays one long story in which each part rests on the state before it, so the parts cannot be
// reordered. The counts of moved files are exact: a pass that moves more than the one changed file
// fails as well.
TEST_F(SharedVaultSync, TwoDevicesShareAVaultFromRegistrationToAccountDeletion) {
    using korvane::testing::put;
    using korvane::testing::read_file;
    register_and_provision();
    put(owner_app.vault, "Shared/plan.md", "# Plan\nowner words\n");
    EXPECT_EQ(owner_syncs().uploaded, 1u);

    invite();
    accept();
    approve();
    member_signs_in();
    // Possible only now, because the member's sign-in brought the vault key that opens the
    // downloaded file.
    EXPECT_EQ(member_syncs().downloaded, 1u);
    // Only the end of the file is compared, which leaves open what stands before the text.
    EXPECT_TRUE(read_file(member_app.vault / "Shared/plan.md").ends_with("# Plan\nowner words\n"));
    put(member_app.vault, "Shared/plan.md", "# Plan\nthe member's edit\n");
    EXPECT_EQ(member_syncs().uploaded, 1u);
    EXPECT_EQ(owner_syncs().downloaded, 1u);
    EXPECT_TRUE(
        read_file(owner_app.vault / "Shared/plan.md").ends_with("# Plan\nthe member's edit\n"));

    remove_member();
    // The account no longer reports the vault, so the removed member's device finds no key of a
    // generation to take and stops before any storage request; its files stay.
    put(member_app.vault, "Shared/after.md", "removed\n");
    // The path check below covers what the failing pass sends, so the earlier storage requests
    // have to go first.
    cloud.clear_requests();
    EXPECT_EQ(
        korvane::testing::core_error(sync_pass(member, member_app, "member@x.io")),
        (CoreError{ErrorKind::Sync, "Vault key not found for " + vault_id + " in keychain.", 0}));
    for (const auto& r : cloud.requests()) EXPECT_FALSE(r.path.starts_with("/api/v1/vault/"));
    EXPECT_TRUE(read_file(member_app.vault / "Shared/plan.md").ends_with("the member's edit\n"));

    // Approved again, the member is back in the vault.
    invite();
    // Accepting again works because the owner's key has not changed since the member pinned it.
    // The owner's side had dropped the member's pin, so approval starts afresh there.
    accept();
    approve();
    member_signs_in();
    // This is `after.md`, written while the member was out of the vault. It waited on the device
    // and goes up now.
    EXPECT_EQ(member_syncs().uploaded, 1u);

    // Keep mode: the owner's key pair and the vault key stay, so the owner syncs on and the
    // approved member's grant still opens.
    const std::string user_sk = *owner.entry("cloud:user_sk");
    // These values are compared after both resets: keep mode must leave all three alike, while
    // fresh mode changes the key pair and keeps the vault key.
    const std::string public_key = cloud.account("owner@x.io")->public_key;
    const std::string vault_key = *owner.entry("cloud:vault:" + vault_id + ":1");
    EXPECT_EQ(reset_owner_password("kept pw", owner_recovery), "null");
    EXPECT_EQ(cloud.account("owner@x.io")->public_key, public_key);
    // The owner signs in again with the new password before the secrets are compared, so the
    // values are those the new sign-in leaves.
    ASSERT_EQ(owner.login("owner@x.io", "kept pw"), "null");
    EXPECT_EQ(owner.entry("cloud:user_sk"), user_sk);
    EXPECT_EQ(owner.entry("cloud:vault:" + vault_id + ":1"), vault_key);
    EXPECT_EQ(owner_syncs().downloaded, 1u);
    EXPECT_EQ(read_file(owner_app.vault / "Shared/after.md").ends_with("removed\n"), true);
    // Signing in once more fetches the member's keys anew, so the unchanged vault key is checked
    // against the service and not just against what the device still had.
    member_signs_in();
    put(member_app.vault, "Shared/kept.md", "still a member\n");
    EXPECT_EQ(member_syncs().uploaded, 1u);
    EXPECT_EQ(owner_syncs().downloaded, 1u);

    // Fresh mode: a new key pair and recovery key. The owner's sign-in stores the new secret
    // key; the vault key already on the device is kept. A member trusted the old key, so a new
    // invitation names the changed key and the member has to verify it again.
    const std::string fresh = reset_owner_password("fresh pw", std::nullopt);
    // The reply is the new recovery key as JSON text. In keep mode it was null, as the old
    // recovery key goes on working.
    ASSERT_EQ(json::parse(fresh)->get<std::string>()->size(), 69u) << fresh;
    EXPECT_NE(cloud.account("owner@x.io")->public_key, public_key);
    // The password from the keep-mode reset stops working with the next reset.
    EXPECT_EQ(owner.login("owner@x.io", "kept pw"),
              error_json("auth_required", "Wrong e-mail address or password"));
    ASSERT_EQ(owner.login("owner@x.io", "fresh pw"), "null");
    EXPECT_NE(owner.entry("cloud:user_sk"), user_sk);
    EXPECT_EQ(owner.entry("cloud:vault:" + vault_id + ":1"), vault_key);
    // Nothing changed locally, and the vault key is the same, so the new key pair does not cause
    // the files to be uploaded again.
    EXPECT_EQ(owner_syncs().uploaded, 0u);
    // The fingerprint of the key from before the fresh reset, which is the one the member's device
    // pinned. The decoded bytes are a temporary that lives until the whole statement ends, long
    // enough for the span into it.
    const std::string pinned = key_fingerprint(
        std::span<const unsigned char, 32>(decode_base64_or_hex(public_key).value().data(), 32));
    // The helper checks that the invitation already names the new key. Accepting is then called
    // directly, because the `accept` helper expects success.
    invite();
    EXPECT_EQ(member.call("cloud_accept_invite", AccountDevice::args({{"id", invite_id}})).json,
              error_json("key_changed", "The owner's key changed from " + pinned + " to " +
                                            owner_fingerprint() +
                                            ". Check the new fingerprint with the owner before "
                                            "trusting it."));

    // Deletion signs the owner's device out and clears its cloud target and secrets.
    AppConfig config;
    // The earlier passes got their target as an argument. It is saved here so that the deletion
    // has a target in the settings to clear.
    config.sync.target = KorvaneCloudTarget{"owner@x.io", vault_id};
    ASSERT_TRUE(save_config(owner_app.home.path(), config));
    const json::Value stepup = owner.verify("owner@x.io", "stepup");
    EXPECT_EQ(owner.ok("cloud_delete_account",
                       AccountDevice::args({{"otpToken", member_text(stepup, "otp_token")}})),
              "null");
    EXPECT_FALSE(cloud.account("owner@x.io"));
    EXPECT_FALSE(owner_app.sync_section().target);
    // The four kinds of entry an account leaves on a device. Unlike a sign-out, the deletion also
    // removes the pins.
    for (const std::string& name : {std::string("cloud:refresh"), std::string("cloud:user_sk"),
                                    std::string("cloud:pins"), "cloud:vault:" + vault_id + ":1"})
        EXPECT_FALSE(owner.entry(name)) << name;
    const json::Value signed_out = owner.status();
    EXPECT_EQ(member_text(signed_out, "state"), "none");
    EXPECT_EQ(json::to_string(*signed_out.find("signed_in")), "false");
    // With the refresh token gone, the pass ends for want of a sign-in, before the missing vault
    // key could be noticed.
    EXPECT_EQ(korvane::testing::core_error(sync_pass(owner, owner_app, "owner@x.io")).kind,
              ErrorKind::AuthRequired);
    // Deleting the account does not touch the notes in the local folder.
    EXPECT_TRUE(read_file(owner_app.vault / "Shared/plan.md").ends_with("the member's edit\n"));
}

}  // namespace
}  // namespace korvane::cloud
