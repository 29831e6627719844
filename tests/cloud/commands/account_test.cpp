/*
 * Drives the account commands of a simulated device against a fake service and checks three things
 * after a call: the JSON reply, the requests the service received, and what is left in the key
 * store, the session and the saved settings. The fake service is built first and the device on top
 * of it, so both are new in each test. Commands run through `call`, which gives a success flag
 * with the reply text, or through `ok`, which gives the text alone. The order inside a test
 * matters, because registering, signing in and signing out change the store and the request list
 * that later checks read.
 */
#include <gtest/gtest.h>

#include "cloud/commands/account_device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/kdf.hpp"
#include "cloud/keys.hpp"
#include "cloud/labels.hpp"
#include "cloud/recovery.hpp"
#include "config/config.hpp"

namespace korvane::cloud {
namespace {

using testing::FakeCloud;

// Parsing in document order keeps the names as the body wrote them, so comparing the result with a
// list checks the order as well as the set. The body must be a JSON object, since neither the
// parse result nor the object pointer is tested here.
std::vector<std::string> member_names(const std::string& body) {
    std::vector<std::string> out;
    const json::Value value = json::parse(body, json::KeyOrder::document).value();
    for (const auto& [k, _] : *value.get<json::Object>()) out.push_back(k);
    return out;
}

TEST(CloudSessions, ListsTheServiceRecordsAndRefusesMalformedOnes) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    // The fragment has no braces and no `last_seen_at`, so a case can add that member under either
    // name, with a bad value, or twice.
    const std::string item =
        R"("id":"s1","device_name":"Desk","platform":"linux","app_version":"1.0","created_at":1,"is_current":true)";
    // The reply has its own fixed order: `last_seen_at` stands before `created_at` here although
    // the cases append it at the end of the record.
    const std::string written =
        R"({"id":"s1","device_name":"Desk","platform":"linux","app_version":"1.0","last_seen_at":5,"created_at":1,"is_current":true})";
    struct Case {
        std::string body;
        std::string reply;  // a prefix of the error message when it starts with "!"
    };
    // The accepted bodies show what is tolerated: an unknown member is dropped, `last_used_at`
    // stands for `last_seen_at`, and a record may be an array of seven values in order. Giving
    // both names counts as a duplicate. A missing id, a null platform, a fraction, a negative
    // time, a six-value array and an object around the list are refused.
    const std::vector<Case> cases = {
        {"[]", "[]"},
        {"[{" + item + R"(,"last_seen_at":5,"extra":{"a":1}}])", "[" + written + "]"},
        {"[{" + item + R"(,"last_used_at":5}])", "[" + written + "]"},
        {R"([["s1","Desk","linux","1.0",5,1,true]])", "[" + written + "]"},
        {"[{" + item + R"(,"last_seen_at":5,"last_used_at":6}])",
         "!JSON parse error: duplicate field `last_seen_at`"},
        {R"([{"device_name":"D","app_version":"1","last_seen_at":1,"created_at":1,"is_current":true}])",
         "!JSON parse error: missing field `id`"},
        {R"([{"id":"s1","device_name":"Desk","platform":null,"app_version":"1.0","last_seen_at":1,"created_at":1,"is_current":true}])",
         "!JSON parse error: "},
        {"[{" + item + R"(,"last_seen_at":1.5}])", "!JSON parse error: "},
        {"[{" + item + R"(,"last_seen_at":-1}])", "!JSON parse error: "},
        {R"([["s1","Desk","linux","1.0",5,1]])", "!JSON parse error: "},
        {R"({"sessions":[]})", "!JSON parse error: "},
    };
    for (const Case& c : cases) {
        cloud.set_sessions(c.body);
        const auto reply = device.call("cloud_sessions");
        // `substr(1)` drops the mark and the rest is matched as a prefix. A case that stops at
        // "JSON parse error: " therefore fixes the kind of failure but leaves the parser's detail
        // open.
        if (c.reply.starts_with("!")) {
            EXPECT_FALSE(reply.ok) << c.body;
            EXPECT_TRUE(
                reply.json.starts_with(R"({"code":"sync_error","message":")" + c.reply.substr(1)))
                << c.body << " -> " << reply.json;
        } else {
            EXPECT_EQ(reply.json, c.reply) << c.body;
        }
    }

    // The id has to travel as one path segment. Unencoded, the slash would add a segment and the
    // question mark would start a query, so `a/b?c d` becomes `a%2Fb%3Fc%20d`.
    EXPECT_EQ(device.ok("cloud_revoke_session", R"({"id":"a/b?c d"})"), "null");
    EXPECT_EQ(cloud.requests().back().path, "/api/v1/me/sessions/a%2Fb%3Fc%20d");
    EXPECT_EQ(cloud.requests().back().method, "DELETE");
    // Ending a session by id leaves this device signed in.
    EXPECT_TRUE(device.managed.session.access_token.has_value());
}

TEST(CloudLogout, ClearsTheDeviceWhateverTheServiceAnswers) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    device.status();  // the vault and its key
    const std::string vault_id = cloud.account("o@x.io")->vault_id;
    KorvaneCloudTarget target;
    target.vault_id = vault_id;
    AppConfig config;
    config.sync.target = target;
    // The interval differs from the target in what should happen to it: signing out drops the
    // target and must leave the 7 alone, which is checked on the reloaded settings.
    config.sync.interval_minutes = 7;
    ASSERT_TRUE(save_config(device.app_dir.path(), config));
    // Two more generations of the vault key are written by hand. The sign-out is expected to
    // remove generation 2 and to leave generation 51, so the clearing does not reach every number.
    device.store.write(kVaultKeyKind, vault_id + ":2", std::string(64, '2'));
    device.store.write(kVaultKeyKind, vault_id + ":51", std::string(64, '5'));
    const std::string pins = *device.entry("cloud:pins");
    // Taken before the sign-out, to check that it raises the epoch by exactly one even though the
    // request fails.
    const auto epoch = device.managed.session.token_epoch;

    // Everywhere, with the service unreachable: this device is signed out and the page is told.
    cloud.fail_next({"POST", "auth/logout-all", 503, "", {}});
    const auto reply = device.call("cloud_logout_all");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.json.starts_with(R"({"code":"sync_error","message":"HTTP 503)"))
        << reply.json;
    // Comparing the whole store, not single names, also proves that the refresh token and the
    // user's secret key are gone. The pins stay, unchanged.
    EXPECT_EQ(
        device.store.entries(),
        (std::map<std::string, std::string>{
            {"cloud:pins", pins}, {"cloud:vault:" + vault_id + ":51", std::string(64, '5')}}));
    EXPECT_EQ(device.managed.session.token_epoch, epoch + 1);
    EXPECT_FALSE(device.managed.session.email);
    const auto saved = load_config(device.app_dir.path()).value().config;
    EXPECT_FALSE(saved.sync.target);
    EXPECT_EQ(saved.sync.interval_minutes, 7u);
    // A failed sign-out everywhere is not replaced by the sign-out of this one device.
    EXPECT_TRUE(cloud.requests_to("auth/logout").empty());

    // Delivered: null, and the other sessions of the account end.
    device.login("o@x.io", "pw");
    EXPECT_EQ(device.ok("cloud_logout_all"), "null");
    // The count includes the request that was answered with 503, so two means one attempt per
    // signed-in call.
    EXPECT_EQ(cloud.requests_to("auth/logout-all").size(), 2u);
    EXPECT_TRUE(cloud.requests_to("auth/logout").empty());
    // Signed out already: the request cannot go out, and the page hears so.
    EXPECT_EQ(device.call("cloud_logout_all").json,
              R"({"code":"auth_required","message":"Please sign in to Korvane Cloud."})");
    // Unlike the call for all devices, the plain sign-out succeeds when nobody is signed in. The
    // count below stays at two, as the refused call sent nothing.
    EXPECT_EQ(device.ok("cloud_logout"), "null");
    EXPECT_EQ(cloud.requests_to("auth/logout-all").size(), 2u);
}

TEST(CloudResetPassword, KeepModeAndFreshModeGiveAnAccountTheNewPasswordOpens) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    const std::string recovery = device.register_account("o@x.io", "old");
    // Read before the sign-out, which removes the entry. The later comparisons tell whether a
    // reset kept this key or replaced it.
    const std::string user_sk = *device.entry("cloud:user_sk");
    device.ok("cloud_logout");

    // Runs one complete reset: a new code is verified first, so the token, the id and the wrapped
    // copy are current, and then `extra` is laid over these defaults. Without a `recoveryKey` in
    // `extra`, none is sent.
    auto reset = [&](json::Object extra, std::string_view password) {
        const json::Value verified = device.verify("o@x.io", "reset");
        json::Object args{{"otpToken", member_text(verified, "otp_token")},
                          {"newPassword", password},
                          {"userId", member_text(verified, "user_id")},
                          {"wrappedSkRecoveryInput", member_text(verified, "wrapped_sk_recovery")}};
        for (auto& m : extra) {
            // The default of the same name goes first, so an override replaces it and the
            // arguments hold no name twice. `{"userId", ""}` thus removes the verified id and adds
            // an empty one.
            std::erase_if(args, [&](const json::Member& a) { return a.first == m.first; });
            args.push_back(m);
        }
        return device.call("cloud_reset_password", AccountDevice::args(args));
    };

    // Keep mode, with the recovery key typed loosely: the same secret key under the new password.
    std::string loose = recovery;
    // Turns 1 into l, 0 into o and letters into lower case, so a key part `A10` would be typed as
    // `alo`. Decoding has to undo all three.
    for (char& c : loose) c = c == '1' ? 'l' : c == '0' ? 'o' : static_cast<char>(std::tolower(c));
    auto kept = reset({{"recoveryKey", loose}}, "new");
    ASSERT_TRUE(kept.ok) << kept.json;
    EXPECT_EQ(kept.json, "null");
    const std::string keep_body = cloud.password_resets().back();
    // Keep mode sends neither a public key nor a new recovery copy, because the key pair stays and
    // the recovery key in use goes on opening the old copy.
    EXPECT_EQ(member_names(keep_body), (std::vector<std::string>{"auth_key_hex", "kdf", "otp_token",
                                                                 "salt", "wrapped_sk_pw"}));
    EXPECT_NE(keep_body.find(R"("kdf":{"alg":"argon2id","m":65536,"p":1,"t":3,"v":19})"),
              std::string::npos);
    EXPECT_EQ(device.login("o@x.io", "new"), "null");
    // Signing in restored the entry from the service, so an equal value shows that the copy under
    // the new password holds the old secret key.
    EXPECT_EQ(device.entry("cloud:user_sk"), user_sk);

    // Fresh mode: a new key pair and a new recovery key, answered.
    auto fresh = reset({{"recoveryKey", nullptr}}, "newer");
    ASSERT_TRUE(fresh.ok) << fresh.json;
    const std::string text = *json::parse(fresh.json).value().get<std::string>();
    EXPECT_TRUE(decode_recovery_key(text));
    const std::string fresh_body = cloud.password_resets().back();
    // The two names more than in keep mode, `public_key` and `wrapped_sk_recovery`, are what a
    // replaced key pair makes necessary.
    EXPECT_EQ(member_names(fresh_body),
              (std::vector<std::string>{"auth_key_hex", "kdf", "otp_token", "public_key", "salt",
                                        "wrapped_sk_pw", "wrapped_sk_recovery"}));
    // The salt is renewed with a reset and not carried over from the one before.
    EXPECT_NE(member_text(json::parse(fresh_body).value(), "salt"),
              member_text(json::parse(keep_body).value(), "salt"));
    EXPECT_EQ(device.login("o@x.io", "newer"), "null");
    EXPECT_NE(device.entry("cloud:user_sk"), user_sk);

    // Refusals before anything is sent.
    const std::size_t sent = cloud.password_resets().size();
    struct Case {
        json::Object args;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {{{"recoveryKey", recovery}, {"wrappedSkRecoveryInput", nullptr}},
         R"({"code":"validation","message":"Recovery key provided without wrapped recovery blob"})"},
        // Signed in as the account, yet without the verified id nothing falls back to it.
        {{{"userId", ""}},
         R"({"code":"validation","message":"Cannot perform password reset: user_id is unknown"})"},
        {{{"userId", nullptr}},
         R"({"code":"validation","message":"Cannot perform password reset: user_id is unknown"})"},
        {{{"recoveryKey", recovery}},  // the previous key does not open the fresh copy
         R"({"code":"decrypt_failed","message":"Failed to decrypt user secret key"})"},
    };
    // Without a signed-in id the two cases on a missing `userId` would prove nothing, as there
    // would be no id to fall back to.
    ASSERT_TRUE(device.managed.session.user_id);
    for (const Case& c : cases) EXPECT_EQ(reset(c.args, "x").json, c.reply);
    EXPECT_EQ(cloud.password_resets().size(), sent);
}

TEST(CloudResetPassword, ADerivationThatCannotRunSendsNothing) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.runtime.shutdown();  // the pool refuses the task, as when it ends abnormally
    // No recovery key is given, so this is a fresh reset. The empty request list shows that the
    // derivation comes before anything is sent.
    const auto reply =
        device.call("cloud_reset_password", R"({"otpToken":"t","newPassword":"pw","userId":"u"})");
    EXPECT_TRUE(reply.json.starts_with(R"({"code":"sync_error","message":"KDF task panicked: )"))
        << reply.json;
    EXPECT_TRUE(cloud.requests().empty());
}

TEST(CloudRecoveryKey, ProvesThePasswordAndTheStoredKeyBeforeReplacingTheCopy) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    // A copy from before the changes. Its id is needed below to open the new recovery copy, while
    // the copy itself is read from the service again.
    const FakeCloud::Account account = *cloud.account("o@x.io");

    EXPECT_EQ(device.call("cloud_recovery_key_new", R"({"password":"wrong"})").json,
              R"({"code":"validation","message":"The password is not correct."})");
    const std::string own = *device.entry("cloud:user_sk");
    // A well-formed key that is not the account's own. The right password is refused just like a
    // wrong one, so a new recovery copy cannot be made from a foreign key.
    device.store.write(kUserSkKind, "", std::string(64, 'e'));
    EXPECT_EQ(device.call("cloud_recovery_key_new", R"({"password":"pw"})").json,
              R"({"code":"validation","message":"The password is not correct."})");
    device.store.remove(kUserSkKind, "");
    EXPECT_EQ(device.call("cloud_recovery_key_new", R"({"password":"pw"})").json,
              R"({"code":"sync_error","message":"User secret key not found in keychain."})");
    // All three refusals came before the service was asked to replace the copy.
    EXPECT_TRUE(cloud.requests_to("me/recovery-key").empty());

    device.store.write(kUserSkKind, "", own);
    const std::string first =
        *json::parse(device.ok("cloud_recovery_key_new", R"({"password":"pw"})"))
             .value()
             .get<std::string>();
    const std::string second =
        *json::parse(device.ok("cloud_recovery_key_new", R"({"password":"pw"})"))
             .value()
             .get<std::string>();
    EXPECT_NE(first, second);
    const auto posted = cloud.requests_to("me/recovery-key");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(member_names(posted[1].body), std::vector<std::string>{"wrapped_sk_recovery"});
    // Follows the path a user would take: the text is decoded, the wrapping key is derived from
    // it, and the service's copy is opened for the account id. The second text is used because its
    // copy replaced the first one.
    const Key32 wrap = hkdf_sha256(decode_recovery_key(second).value(), kRecoveryLabel);
    EXPECT_EQ(hex_lower(unwrap_secret_key_b64(wrap, cloud.account("o@x.io")->wrapped_sk_recovery,
                                              account.id)
                            .value()
                            .bytes),
              own);

    // The tokens are left in place, so the refusal depends on the missing address alone.
    device.managed.session.email.reset();
    EXPECT_EQ(device.call("cloud_recovery_key_new", R"({"password":"pw"})").json,
              R"({"code":"auth_required","message":"Not signed in"})");
}

TEST(CloudRecoveryKey, SavesTheTextWhereTheUserChose) {
    FakeCloud cloud;
    testing::TempFolder folder;
    // The dialog callback refers to `answer` and `asked`, so both are declared before the device
    // and outlive it. An empty `answer` plays a user who closes the dialog.
    std::optional<std::filesystem::path> answer;
    SaveDialogRequest asked;
    AccountDevice device(
        cloud, [&](const SaveDialogRequest& r) -> Result<std::optional<std::filesystem::path>> {
            asked = r;
            return answer;
        });
    EXPECT_EQ(device.ok("cloud_save_recovery_key", R"({"text":"ABCD"})"), "null");
    EXPECT_EQ(asked.default_name, "korvane-recovery-key.txt");
    EXPECT_EQ(asked.extension, "txt");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    answer = folder / "key.txt";
    // The longer old text shows that the file is replaced as a whole; writing over its start would
    // leave a tail behind. The dash in the new text checks that UTF-8 arrives unchanged.
    testing::write_file(*answer, "an older and much longer text");
    EXPECT_EQ(device.ok("cloud_save_recovery_key", R"({"text":"Kunci — ABCD"})"),
              json::to_string(json::Value(answer->string())));
    EXPECT_EQ(testing::read_file(*answer), "Kunci — ABCD");
    // The parent folder does not exist, so opening the file fails and the reply carries an error
    // in place of a path.
    answer = folder / "missing" / "key.txt";
    EXPECT_TRUE(
        device.call("cloud_save_recovery_key", R"({"text":""})")
            .json.starts_with(R"({"code":"io_error","message":"Failed to save recovery key: )"));
}

// The end-to-end build's settings for one test, reset however it ends.
struct E2eBuild {
    // The switch is set by a free function and belongs to no device, so it would carry over into
    // later tests. The destructor resets it also when a failed assertion leaves the test early.
    E2eBuild() { set_cloud_e2e_build(true); }
    ~E2eBuild() { set_cloud_e2e_build(false); }
};

TEST(CloudFeedback, SendsWithOrWithoutTheSessionToken) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    const std::string payload =
        R"({"payload":{"kind":"bug","title":"","body":"b","app_version":"1","platform":"linux","os_version":"12","locale":"en","diagnostics":{"z":1,"a":[true]}}})";
    // The feedback client uses the service's default address, as the build sets it.
    testing::ScopedEnv url("KORVANE_CLOUD_URL", cloud.base_url());
    E2eBuild e2e;
    EXPECT_EQ(device.ok("feedback_submit", payload), R"({"id":"f1"})");
    auto sent = cloud.requests_to("feedback").back();
    EXPECT_FALSE(sent.headers.contains("authorization"));
    // Members are sent in name order, down into `diagnostics`, where `z` and `a` change places.
    // The optional members the page left out go out as null.
    EXPECT_EQ(
        sent.body,
        R"({"app_version":"1","attachment_base64":null,"body":"b","contact_email":null,"diagnostics":{"a":[true],"z":1},"kind":"bug","locale":"en","os_version":"12","platform":"linux","title":""})");

    // An expired token is sent as it is, without a renewal.
    device.register_account("o@x.io", "pw");
    device.clock.advance(std::chrono::hours(1));
    // Drops the requests of the registration, so the checks below see this submission alone and a
    // renewal could not be hidden among earlier ones.
    cloud.clear_requests();
    EXPECT_EQ(device.ok("feedback_submit", payload), R"({"id":"f1"})");
    EXPECT_TRUE(cloud.requests_to("feedback").back().headers.contains("authorization"));
    EXPECT_TRUE(cloud.requests_to("auth/refresh").empty());

    device.ok("cloud_logout");
    cloud.clear_requests();
    // The attachment must be bare base64. The `data:` prefix makes it invalid, and it is refused
    // on the device.
    const std::string bad =
        R"({"payload":{"kind":"bug","title":"t","body":"b","app_version":"1","platform":"linux","os_version":"12","locale":"en","attachment_base64":"data:image/png;base64,AA=="}})";
    EXPECT_TRUE(
        device.call("feedback_submit", bad)
            .json.starts_with(R"({"code":"validation","message":"Invalid base64 attachment: )"));
    EXPECT_TRUE(device.call("feedback_submit", R"({"payload":{"kind":"bug"}})")
                    .json.starts_with(R"("invalid args `payload`)"));
    EXPECT_TRUE(cloud.requests().empty());
    // `fail_next` also queues successful replies. Here the status is fine but the id is a number
    // where text is needed, which counts as a parse error.
    cloud.fail_next({"POST", "feedback", 200, R"({"id":7})", {}});
    EXPECT_TRUE(device.call("feedback_submit", payload)
                    .json.starts_with(R"({"code":"sync_error","message":"JSON parse error: )"));
}

}  // namespace
}  // namespace korvane::cloud
