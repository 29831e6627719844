/*
 * Runs the account commands for deletion, export, portal and update check through AccountDevice
 * and compares the JSON reply with what the fake service received and what is left on the device.
 * Tests register an account where a session is needed, and queue a reply with fail_next just
 * before the call that should meet it. Commands that need a session are also called signed out,
 * where the refusal has to come before any request or dialog. Export tests add a scripted save
 * dialog, and the portal test replaces the URL opener.
 */
#include <gtest/gtest.h>

#include "cloud/commands/account_device.hpp"
#include "cloud/credentials.hpp"
#include "config/config.hpp"

namespace korvane::cloud {
namespace {

using testing::FakeCloud;

// Compared as a whole string, so a change in either the code or the wording fails the tests that
// use it.
const std::string kSignInFirst =
    R"({"code":"auth_required","message":"Please sign in to Korvane Cloud."})";

// Gets a fresh one-time token for the step-up purpose, which deletion demands. If the reply had no
// such member this returns "<absent>", and the deletion would then be refused.
std::string step_up_token(AccountDevice& device, const std::string& email) {
    return member_text(device.verify(email, "stepup"), "otp_token");
}

// Each refusal must leave the stored credentials, the session and the service's account untouched,
// so the user can simply try again.
TEST(CloudDeleteAccount, RefusalsReachThePageAndLeaveTheDeviceAsItWas) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    EXPECT_EQ(device.call("cloud_delete_account", R"({"otpToken":"t"})").json, kSignInFirst);
    EXPECT_TRUE(cloud.requests().empty());

    device.register_account("o@x.io", "pw");
    // Taken after registration and compared after each refusal, so an entry that was added, lost
    // or rewritten shows up.
    const auto before = device.store.entries();
    struct Case {
        std::string token;
        std::optional<FakeCloud::Failure> injected;
        std::string code;
    };
    // The tokens are fetched while this list is built, before the first deletion is tried. The
    // rate-limited case carries a real step-up token, so the injected 429 is the reason for its
    // refusal.
    const std::vector<Case> cases = {
        // A code checked for signing in is no step-up.
        {member_text(device.verify("o@x.io", "login"), "otp_token"), {}, "stepup_required"},
        {step_up_token(device, "o@x.io"),
         FakeCloud::Failure{
             "DELETE", "me", 429, R"({"error":{"code":"RATE_LIMITED","message":"Slow down"}})", {}},
         "rate_limited"},
        {"mistyped", {}, "invalid_otp"},
        {"", {}, "invalid_otp"},
    };
    for (const Case& c : cases) {
        if (c.injected) cloud.fail_next(*c.injected);
        const auto reply =
            device.call("cloud_delete_account", AccountDevice::args({{"otpToken", c.token}}));
        // The closing quote is part of the prefix, so a longer code that merely begins with the
        // expected one does not match.
        EXPECT_TRUE(reply.json.starts_with(R"({"code":")" + c.code + "\"")) << reply.json;
        EXPECT_EQ(device.store.entries(), before) << c.token;
        EXPECT_TRUE(device.managed.session.email) << c.token;
    }
    EXPECT_TRUE(cloud.account("o@x.io"));
    // The core sends whatever token it was given, as the only member of the body.
    EXPECT_EQ(cloud.requests_to("me").back().body, R"({"otp_token":""})");
}

// A successful deletion has to clear three places: the credential store, the session in memory and
// the sync target in the saved configuration.
TEST(CloudDeleteAccount, ClearsTheDeviceAndItsCloudTargetOnceTheServiceDeleted) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    device.status();  // the vault and its key
    const std::string vault_id = cloud.account("o@x.io")->vault_id;
    KorvaneCloudTarget target;
    target.vault_id = vault_id;
    AppConfig config;
    config.sync.target = target;
    ASSERT_TRUE(save_config(device.app_dir.path(), config));
    // An extra vault key written by hand under another suffix. The store must be empty at the end,
    // so the clean-up has to reach this entry as well as those the commands stored themselves.
    device.store.write(kVaultKeyKind, vault_id + ":7", std::string(64, '7'));
    // Makes sure the pins entry exists beforehand; otherwise the empty store below would prove
    // nothing about its removal.
    ASSERT_TRUE(device.entry("cloud:pins"));

    const std::string token = step_up_token(device, "o@x.io");
    EXPECT_EQ(device.ok("cloud_delete_account", AccountDevice::args({{"otpToken", token}})),
              "null");
    EXPECT_FALSE(cloud.account("o@x.io"));
    // The service refused the sign-out of a deleted account; the device is cleared all the same.
    EXPECT_EQ(cloud.requests_to("auth/logout").size(), 1u);
    EXPECT_TRUE(device.store.entries().empty());
    EXPECT_FALSE(device.managed.session.email);
    EXPECT_FALSE(device.managed.session.access_token);
    // Reads the configuration back from disk, so clearing the target only in memory would not
    // pass.
    EXPECT_FALSE(load_config(device.app_dir.path()).value().config.sync.target);
    // With the session gone, the same token now meets the sign-in refusal rather than a complaint
    // about the token.
    EXPECT_EQ(device.call("cloud_delete_account", AccountDevice::args({{"otpToken", token}})).json,
              kSignInFirst);
}

// Only a cloud target goes away with the account. A local folder does not depend on it and must
// survive the deletion.
TEST(CloudDeleteAccount, KeepsASyncTargetOfAnotherKind) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    LocalFolderTarget folder;
    folder.path = "/tmp/elsewhere";
    AppConfig config;
    config.sync.target = folder;
    ASSERT_TRUE(save_config(device.app_dir.path(), config));
    device.ok("cloud_delete_account",
              AccountDevice::args({{"otpToken", step_up_token(device, "o@x.io")}}));
    EXPECT_TRUE(load_config(device.app_dir.path()).value().config.sync.target);
    // Shows that the clean-up did run, so the target was not kept merely because the command
    // stopped early.
    EXPECT_FALSE(device.entry("cloud:refresh"));
}

// An account device whose save dialog is scripted: a test sets the answer, then reads how often
// the dialog opened. The device comes last because it refers to the cloud and its dialog uses the
// members above. The dialog keeps a pointer to this object, so the object must stay where it was
// built.
struct ExportDevice {
    FakeCloud cloud;
    testing::TempFolder folder;
    std::optional<std::filesystem::path> answer;
    int dialogs = 0;
    bool session_free_during_dialog = false;
    AccountDevice device{
        cloud, [this](const SaveDialogRequest& r) -> Result<std::optional<std::filesystem::path>> {
            ++dialogs;
            EXPECT_EQ(r.filter_name, "JSON Document");
            EXPECT_EQ(r.extension, "json");
            EXPECT_EQ(r.default_name, "korvane-account-export.json");
            // The sync and the other account commands go on while the user chooses.
            session_free_during_dialog = device.managed.mutex.try_lock();
            // Unlocks only a lock that was really taken here; otherwise the mutex belongs to
            // someone else.
            if (session_free_during_dialog) device.managed.mutex.unlock();
            return answer;
        }};
};

TEST(CloudExport, WritesTheServiceAnswerSortedAndIndentedWhereTheUserChose) {
    ExportDevice d;
    EXPECT_EQ(d.device.call("cloud_export").json, kSignInFirst);
    // The sign-in check comes first, so the user is not asked for a file that could not be filled.
    EXPECT_EQ(d.dialogs, 0);
    d.device.register_account("o@x.io", "pw");

    d.answer = d.folder / "export.json";
    // The chosen file already exists, so comparing its whole content below also shows that the
    // export replaces it.
    testing::write_file(*d.answer, "an older and much longer text than the export");
    d.cloud.fail_next({"GET", "me/export", 200, R"({"b":1,"a":{"d":[],"c":"é\n"}})", {}});
    // The reply is the chosen path as a JSON string, not the exported data.
    EXPECT_EQ(d.device.ok("cloud_export"), json::to_string(json::Value(d.answer->string())));
    // The service sent b before a; the file has them sorted, indented by two spaces, with the
    // empty array on one line, é kept as it is and the line break still escaped.
    EXPECT_EQ(testing::read_file(*d.answer),
              "{\n  \"a\": {\n    \"c\": \"é\\n\",\n    \"d\": []\n  },\n  \"b\": 1\n}");
    EXPECT_TRUE(d.session_free_during_dialog);
    // The stand-in's own export, through its real endpoint.
    EXPECT_TRUE(d.device.ok("cloud_export").starts_with("\""));
    EXPECT_NE(testing::read_file(*d.answer).find("\"email\": \"o@x.io\""), std::string::npos);
}

// The export is fetched and parsed before the dialog opens, so a bad service answer gives a dialog
// count of 0, while cancelling or an unwritable path gives 1. Cancelling is a success that answers
// null.
TEST(CloudExport, FailuresAndCancelling) {
    ExportDevice d;
    d.device.register_account("o@x.io", "pw");
    struct Case {
        std::optional<FakeCloud::Failure> reply;
        std::optional<std::filesystem::path> answer;
        std::string expected;  // a prefix of the reply
        int dialogs;
    };
    const std::vector<Case> cases = {
        {FakeCloud::Failure{"GET", "me/export", 200, "not json", {}}, d.folder / "a.json",
         R"({"code":"sync_error","message":"JSON parse error: )", 0},
        {FakeCloud::Failure{
             "GET", "me/export", 500, R"({"error":{"code":"INTERNAL","message":"down"}})", {}},
         d.folder / "a.json", R"({"code":"sync_error")", 0},
        {{}, std::nullopt, "null", 1},
        {{},
         d.folder / "missing" / "a.json",
         R"({"code":"io_error","message":"Failed to save account export: )",
         1},
    };
    for (const Case& c : cases) {
        d.dialogs = 0;
        d.answer = c.answer;
        if (c.reply) d.cloud.fail_next(*c.reply);
        const auto reply = d.device.call("cloud_export");
        EXPECT_TRUE(reply.json.starts_with(c.expected)) << reply.json;
        EXPECT_EQ(d.dialogs, c.dialogs) << reply.json;
        // The session mutex has to be free again after every outcome, or later account commands
        // would block.
        EXPECT_TRUE(d.device.managed.mutex.try_lock());
        d.device.managed.mutex.unlock();
    }
    // No case may leave a file behind, and the failed save must not have created the missing
    // folder either.
    EXPECT_TRUE(std::filesystem::is_empty(d.folder.path()));
}

TEST(CloudOpenPortal, OpensThePortalWithTheHandOffTokenUnchanged) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    std::vector<std::string> opened;
    // A default Status means success. The opener captures it by reference, so the failure assigned
    // at the end takes effect without installing another opener.
    Status opener_answer;
    device.env->open_url = [&](const std::string& url) -> Status {
        opened.push_back(url);
        return opener_answer;
    };
    EXPECT_EQ(device.call("cloud_open_portal").json, kSignInFirst);
    EXPECT_TRUE(cloud.requests_to("web/handoff").empty());

    device.register_account("o@x.io", "pw");
    EXPECT_EQ(device.ok("cloud_open_portal"), "null");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("https://korvane.app/akun/#handoff=handoff")) << opened[0];
    EXPECT_EQ(cloud.requests_to("web/handoff").back().method, "POST");
    EXPECT_TRUE(cloud.requests_to("web/handoff").back().headers.contains("authorization"));

    struct Case {
        std::string body;
        std::string reply;  // a prefix
    };
    // A token that is absent, not a string or not inside an object gives the same message, while
    // an empty body already fails as JSON. Extra members such as expires_in are ignored.
    const std::vector<Case> cases = {
        {R"({"token":"abc"})", "null"},
        {R"({"token":"a+b/c=d","expires_in":60})", "null"},
        {R"({"token":5})", R"({"code":"sync_error","message":"Handoff response missing token"})"},
        {R"({})", R"({"code":"sync_error","message":"Handoff response missing token"})"},
        {R"(["abc"])", R"({"code":"sync_error","message":"Handoff response missing token"})"},
        {"", R"({"code":"sync_error","message":"JSON parse error: )"},
    };
    opened.clear();
    for (const Case& c : cases) {
        cloud.fail_next({"POST", "web/handoff", 200, c.body, {}});
        EXPECT_TRUE(device.call("cloud_open_portal").json.starts_with(c.reply)) << c.body;
    }
    // Six replies but two opened addresses: the four bad ones never reach the opener. The second
    // token keeps its +, / and = unescaped.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://korvane.app/akun/#handoff=abc",
                                                "https://korvane.app/akun/#handoff=a+b/c=d"}));

    // The opener's Io error reaches the page as sync_error, with its text behind a fixed prefix.
    opener_answer = fail(ErrorKind::Io, "no browser");
    EXPECT_EQ(device.call("cloud_open_portal").json,
              R"({"code":"sync_error","message":"Failed to open browser: no browser"})");
}

// The update check works without a session. Any 503, or a 404 whose message is latest_unavailable,
// becomes "unavailable"; another 404 keeps its own code and message.
TEST(CloudCheckUpdate, AnswersTheLatestVersionSignedOutAndNamesAnUnavailableService) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    const std::string limits = R"("limits":{"max_blob_bytes":10,"max_manifest_bytes":20})";
    struct Case {
        std::optional<FakeCloud::Failure> reply;
        std::string expected;  // a prefix when it ends in "…"
    };
    auto answer = [](std::string body) {
        return FakeCloud::Failure{"GET", "app/latest", 200, std::move(body), {}};
    };
    // In the second case the members arrive shuffled and leave in a fixed order, the undeclared
    // one is dropped, and downloads passes through with its null kept and its keys sorted.
    const std::vector<Case> cases = {
        {{},
         R"({"version":"0.24.0","display":"0.24.0","date":"2026-10-17","limits":{"max_blob_bytes":104857600,"max_manifest_bytes":16777216},"downloads":null,"testBuild":false})"},
        {answer(
             R"({"testBuild":true,"downloads":{"linux":[{"url":"u","z":1,"a":null}]},"extra":1,"date":"d","display":"D","version":"1.0.0",)" +
             limits + "}"),
         R"({"version":"1.0.0","display":"D","date":"d","limits":{"max_blob_bytes":10,"max_manifest_bytes":20},"downloads":{"linux":[{"a":null,"url":"u","z":1}]},"testBuild":true})"},
        {answer(R"({"version":"1","display":"1","date":"d"})"),
         R"({"code":"sync_error","message":"JSON parse error: missing field `limits`…)"},
        {answer(R"({"version":"1","display":"1","date":"d","limits":{"max_blob_bytes":1}})"),
         R"({"code":"sync_error","message":"JSON parse error: missing field `max_manifest_bytes`…)"},
        {FakeCloud::Failure{"GET", "app/latest", 503, "Service Unavailable", {}},
         R"({"code":"sync_error","message":"unavailable"})"},
        {FakeCloud::Failure{
             "GET", "app/latest", 503, R"({"error":{"code":"MAINTENANCE","message":"later"}})", {}},
         R"({"code":"sync_error","message":"unavailable"})"},
        {FakeCloud::Failure{"GET",
                            "app/latest",
                            404,
                            R"({"error":{"code":"NOT_FOUND","message":"latest_unavailable"}})",
                            {}},
         R"({"code":"sync_error","message":"unavailable"})"},
        {FakeCloud::Failure{
             "GET", "app/latest", 404, R"({"error":{"code":"NOT_FOUND","message":"none"}})", {}},
         R"({"code":"not_found","message":"none"})"},
    };
    for (const Case& c : cases) {
        if (c.reply) cloud.fail_next(*c.reply);
        const auto reply = device.call("cloud_check_update");
        // The ellipsis takes three bytes in UTF-8, so cutting 3 from the size leaves just the
        // prefix.
        if (c.expected.ends_with("…"))
            EXPECT_TRUE(reply.json.starts_with(c.expected.substr(0, c.expected.size() - 3)))
                << reply.json;
        else
            EXPECT_EQ(reply.json, c.expected);
    }
    // Signed in, the question still goes without the account's token.
    device.register_account("o@x.io", "pw");
    EXPECT_TRUE(device.call("cloud_check_update").ok);
    // Covers the requests from the signed-out cases as well as the signed-in one.
    for (const auto& request : cloud.requests_to("app/latest")) {
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_FALSE(request.headers.contains("x-korvane-token"));
    }

    set_cloud_e2e_build(true);
    // Points at a local port where no service is expected, so the request fails in transport and
    // gives network_error instead of an HTTP status.
    device.managed.session.client = build_api_client("http://127.0.0.1:1/api/v1").value();
    set_cloud_e2e_build(false);
    EXPECT_TRUE(
        device.call("cloud_check_update")
            .json.starts_with(R"({"code":"network_error","message":"app/latest request failed: )"));
}

}  // namespace
}  // namespace korvane::cloud
