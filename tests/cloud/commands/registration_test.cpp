/*
 * Checks how an account comes to a device: requesting and verifying a code, registering with new
 * keys, and setting up keys for an account that exists without them. The token from a verified
 * code is passed on to the registering call, so the tests run these steps in that order. Besides
 * the replies, they look at the request bodies, since the service must receive the public key and
 * wrapped copies that fit the secret key in the device's store. The refusals check that the store
 * stays empty.
 */
#include <gtest/gtest.h>

#include "cloud/commands/account_device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/kdf.hpp"
#include "cloud/keys.hpp"
#include "cloud/labels.hpp"
#include "cloud/recovery.hpp"

namespace korvane::cloud {
namespace {

using testing::FakeCloud;

TEST(CloudOtp, CodesTravelUnchangedAndTheTestCodeReachesOnlyTheEndToEndBuild) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // An empty purpose, an odd language and an address with spaces around it must reach the
    // service exactly as given; checking them is left to the service. The body differs only in the
    // order of its members.
    const std::string request =
        AccountDevice::args({{"purpose", ""}, {"lang", "xx"}, {"email", " A@x.io "}});
    EXPECT_EQ(device.ok("cloud_request_otp", request), "null");
    set_cloud_e2e_build(true);
    // The reply is a JSON string, so its quotation marks belong to the expected text.
    EXPECT_EQ(device.ok("cloud_request_otp", request), "\"246810\"");
    set_cloud_e2e_build(false);
    const auto sent = cloud.requests_to("auth/otp/request");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"email":" A@x.io ","lang":"xx","purpose":""})");
    EXPECT_FALSE(sent[0].headers.contains("authorization"));

    // An address without an account: the absent members reach the page as null.
    EXPECT_EQ(
        device.ok(
            "cloud_verify_otp",
            AccountDevice::args({{"email", " A@x.io "}, {"code", "246810"}, {"purpose", "login"}})),
        R"({"otp_token":"otp1","account_state":"new","user_id":null,"wrapped_sk_recovery":null})");
    EXPECT_EQ(cloud.requests_to("auth/otp/verify")[0].body,
              R"({"code":"246810","email":" A@x.io ","purpose":"login"})");
    auto wrong = device.call(
        "cloud_verify_otp",
        AccountDevice::args({{"email", "a@x.io"}, {"code", "000000"}, {"purpose", "login"}}));
    EXPECT_EQ(wrong.json, R"({"code":"invalid_otp","message":"The code is not valid"})");

    // The reply `sync_error` is a mark for a parse error with any detail; another text is compared
    // in full.
    struct Case {
        std::string body;
        std::string reply;
    };
    for (
        const Case& c : {
            // The first body lacks `account_state`, which is required, and the second has a number
            // as the id. In the third the unknown member is dropped and the two optional ones come
            // out as null.
            Case{R"({"otp_token":"t"})", "sync_error"},
            Case{R"({"otp_token":"t","account_state":"active","user_id":5})", "sync_error"},
            Case{
                R"({"otp_token":"t","account_state":"active","extra":1})",
                R"({"otp_token":"t","account_state":"active","user_id":null,"wrapped_sk_recovery":null})"},
        }) {
        // Queued anew for each case, as one entry answers one request.
        cloud.fail_next({"POST", "auth/otp/verify", 200, c.body, {}});
        auto reply = device.call(
            "cloud_verify_otp",
            AccountDevice::args({{"email", "a@x.io"}, {"code", "1"}, {"purpose", "login"}}));
        if (c.reply == "sync_error")
            EXPECT_NE(reply.json.find(R"({"code":"sync_error","message":"JSON parse error: )"),
                      std::string::npos)
                << c.body << " -> " << reply.json;
        else
            EXPECT_EQ(reply.json, c.reply);
    }
    // A 2xx reply that is no object gives no code and no error.
    set_cloud_e2e_build(true);
    // The switch is on, so a usable code would be shown. Even a `smoke_otp` that is a number and
    // not text leads to null.
    for (const char* body : {"", "not json", "[1]", R"({"smoke_otp":7})"}) {
        cloud.fail_next({"POST", "auth/otp/request", 200, body, {}});
        EXPECT_EQ(device.ok("cloud_request_otp", request), "null") << body;
    }
    set_cloud_e2e_build(false);
}

TEST(CloudRegister, MakesTheKeysSignsInAndAnswersTheRecoveryKey) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // Leftovers of another account, the pins and a secret key. Registration has to replace both:
    // pins kept from the old account would vouch for people the new one has not verified.
    device.store.write(kPinsKind, "", R"({"_account":"usr_old","old-member":"AAAAA"})");
    device.store.write(kUserSkKind, "", std::string(64, 'a'));  // another account's key
    const std::string recovery = device.register_account("new@x.io", "pw");

    ASSERT_EQ(recovery.size(), 69u);
    const Key32 recovery_key = decode_recovery_key(recovery).value();
    const auto sent = cloud.requests_to("auth/register");
    ASSERT_EQ(sent.size(), 1u);
    const json::Value body = json::parse(sent[0].body, json::KeyOrder::document).value();
    std::vector<std::string> keys;
    for (const auto& [k, _] : *body.get<json::Object>()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"auth_key_hex", "device", "kdf", "lang", "otp_token",
                                        "privacy_version", "public_key", "salt", "terms_version",
                                        "user_id", "wrapped_sk_pw", "wrapped_sk_recovery"}));
    EXPECT_NE(sent[0].body.find(R"("kdf":{"alg":"argon2id","m":65536,"p":1,"t":3,"v":19})"),
              std::string::npos);
    EXPECT_EQ(member_text(body, "privacy_version"), "1.1");
    EXPECT_EQ(member_text(body, "salt").size(), 32u);
    const std::string user_id = member_text(body, "user_id");
    // The request already carries the id, so the device chooses it before the service has
    // answered. It is `usr_` and 32 more characters, 36 in all.
    EXPECT_TRUE(user_id.starts_with("usr_") && user_id.size() == 36) << user_id;
    const std::string wrapped_recovery = member_text(body, "wrapped_sk_recovery");
    // 96 characters of base64 stand for 72 bytes, and the next check limits them to the URL form
    // of the alphabet.
    EXPECT_EQ(wrapped_recovery.size(), 96u);
    EXPECT_EQ(wrapped_recovery.find_first_of("+/="), std::string::npos);

    // The recovery copy opens with the answered key to the secret key the device stored.
    const Key32 sk =
        unwrap_secret_key_b64(hkdf_sha256(recovery_key, kRecoveryLabel), wrapped_recovery, user_id)
            .value();
    EXPECT_EQ(device.entry("cloud:user_sk"), hex_lower(sk.bytes));
    // Links the two halves: the public key sent to the service is the one that belongs to the
    // secret key kept on the device.
    EXPECT_EQ(hex_lower(public_key_of(sk)), member_text(body, "public_key"));
    EXPECT_TRUE(device.entry("cloud:refresh").has_value());
    // The old member's pin is gone and the entry now names the new account.
    EXPECT_EQ(device.entry("cloud:pins"), R"({"_account":")" + user_id + R"("})");
    EXPECT_EQ(device.managed.session.user_id, user_id);
    EXPECT_EQ(device.managed.session.email, "new@x.io");

    // A signed-in session lends its id to the next registration.
    const json::Value token = device.verify("second@x.io", "login");
    // The device is still signed in from the first registration. The empty password and language
    // are passed on and not refused.
    ASSERT_TRUE(device
                    .call("cloud_register",
                          AccountDevice::args({{"otpToken", member_text(token, "otp_token")},
                                               {"password", ""},
                                               {"lang", ""}}))
                    .ok);
    const json::Value second = json::parse(cloud.requests_to("auth/register").back().body).value();
    EXPECT_EQ(member_text(second, "user_id"), user_id);
    EXPECT_EQ(member_text(second, "lang"), "");
}

TEST(CloudRegister, OnceTheServiceHasTheAccountTheRecoveryKeyIsAlwaysAnswered) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // The code is verified while the store still works, so the failure that follows can only
    // affect the registration itself.
    const json::Value token = device.verify("new@x.io", "login");
    device.store.fail_with("The keyring is locked");
    const auto reply = device.call(
        "cloud_register",
        AccountDevice::args(
            {{"otpToken", member_text(token, "otp_token")}, {"password", "pw"}, {"lang", "en"}}));
    // The account exists at the service by now, and the recovery key is shown this one time. An
    // error caused by the local store would lose it for the user, so the reply is a success.
    ASSERT_TRUE(reply.ok) << reply.json;
    const std::string text = *json::parse(reply.json).value().get<std::string>();
    EXPECT_TRUE(decode_recovery_key(text)) << text;
    // The failure is lifted before the store is read. Its emptiness shows that the command wrote
    // nothing while it was locked.
    device.store.fail_with("");
    EXPECT_TRUE(device.store.entries().empty());
    EXPECT_EQ(cloud.account("new@x.io")->state, "active");
}

TEST(CloudRegister, RefusalsLeaveTheDeviceAsItWas) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    struct Case {
        std::string command;
        std::string args;
        std::string reply_start;
        std::size_t register_requests;
    };
    // The request count tells where a refusal happens: a forged token is recognised by the service
    // alone, so one request goes out, while a wrong argument type and a missing id are stopped on
    // the device.
    const std::vector<Case> cases = {
        {"cloud_register", R"({"otpToken":"forged","password":"pw","lang":"en"})",
         R"({"code":"invalid_otp")", 1},
        {"cloud_register", R"({"otpToken":"t","password":7,"lang":"en"})",
         R"("invalid args `password` for command `cloud_register`)", 0},
        {"cloud_setup_keys", R"({"otpToken":"t","password":"pw","lang":"en"})",
         R"({"code":"validation","message":"Cannot set up keys: the verified user_id is unknown"})",
         0},
    };
    for (const Case& c : cases) {
        // The cases share one service, so the list is emptied to make the count belong to this
        // case.
        cloud.clear_requests();
        const auto reply = device.call(c.command, c.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.json.starts_with(c.reply_start)) << reply.json;
        EXPECT_EQ(cloud.requests_to("auth/register").size(), c.register_requests) << c.args;
        EXPECT_TRUE(device.store.entries().empty());
    }
}

TEST(CloudSetupKeys, BindsTheKeysToTheVerifiedAccountAndChecksTheServiceAnswersForIt) {
    FakeCloud cloud;
    // An account that has an id and an address but no keys yet, which is the state that setting up
    // keys starts from.
    FakeCloud::Account web;
    web.id = "usr_web";
    web.email = "web@x.io";
    web.state = "web_only";
    cloud.put_account(web);
    AccountDevice device(cloud);
    const json::Value verified = device.verify("web@x.io", "login");
    EXPECT_EQ(member_text(verified, "account_state"), "web_only");
    EXPECT_EQ(member_text(verified, "user_id"), "usr_web");

    // The page names another id than the one the code was verified for: the keys are sealed to
    // it, and nothing is stored when the service answers for its own account.
    const auto mismatched = device.call(
        "cloud_setup_keys", AccountDevice::args({{"otpToken", member_text(verified, "otp_token")},
                                                 {"password", "pw"},
                                                 {"lang", "en"},
                                                 {"userId", "usr_other"}}));
    EXPECT_FALSE(mismatched.ok);
    EXPECT_NE(mismatched.json.find(R"("code":"validation")"), std::string::npos) << mismatched.json;
    EXPECT_TRUE(device.store.entries().empty());

    // Puts the account back without keys, because the refused attempt had already reached the
    // service.
    cloud.put_account(web);
    const json::Value again = device.verify("web@x.io", "login");
    ASSERT_TRUE(device
                    .call("cloud_setup_keys",
                          AccountDevice::args({{"otpToken", member_text(again, "otp_token")},
                                               {"password", "pw"},
                                               {"lang", "en"},
                                               {"userId", "usr_web"}}))
                    .ok);
    // The verified id given by the page is the one sent, not a newly made one as in a plain
    // registration.
    EXPECT_EQ(
        member_text(json::parse(cloud.requests_to("auth/register").back().body).value(), "user_id"),
        "usr_web");
    EXPECT_EQ(device.managed.session.user_id, "usr_web");
    EXPECT_TRUE(device.entry("cloud:user_sk").has_value());
}

}  // namespace
}  // namespace korvane::cloud
