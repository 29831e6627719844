/*
 * Runs the account commands of a simulated device against a FakeCloud service and compares three
 * things: the exact JSON text of the reply, the entries left in the device's store, and the
 * requests the service received. The tests make the service first and hand it to one or more
 * devices, so two devices can share an account. Faults, held requests and edited accounts have to
 * be in place before the command they are meant for runs. Most checks are on whole strings, so a
 * change in key order or message wording fails them even when the meaning is the same.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cloud/commands/account_device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/secrets.hpp"
#include "config/config.hpp"

namespace korvane::cloud {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloud;

// The complete signed-out reply. It is expected both from a device that was never signed in and
// from one that has been signed out, so the two cannot differ in any field.
constexpr std::string_view kNone =
    R"({"signed_in":false,"email":null,"state":"none","vault":null,"pending_approvals":0,"needs_key_setup":false,"vault_error":null})";
constexpr std::string_view kOffline =
    R"({"signed_in":true,"email":"o@x.io","state":"offline","vault":null,"pending_approvals":0,"needs_key_setup":false,"vault_error":null})";

// Goes through the JSON writer, so any escaping in the message matches what that writer produces.
std::string error_json(std::string_view code, std::string_view message) {
    return json::to_string(json::Value(json::Object{{"code", code}, {"message", message}}));
}

TEST(CloudCommandFrame, RefusesBadArgumentsAndMissingSignInBeforeAnyRequest) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // An argument error is a bare JSON string, unlike service and sign-in errors, which are
    // objects with a code and a message.
    EXPECT_EQ(
        device.call("cloud_login", R"({"password":"pw"})").json,
        R"("invalid args `email` for command `cloud_login`: command cloud_login missing required key email")");
    EXPECT_FALSE(device.call("cloud_login", R"({"email":"a@x.io","password":5})").ok);
    // The password is supplied, so the refusal is about the missing sign-in and not about a
    // missing argument.
    for (const char* name : {"cloud_sessions", "cloud_recovery_key_new"})
        EXPECT_EQ(device.call(name, R"({"password":"pw"})").json,
                  error_json("auth_required", "Please sign in to Korvane Cloud."))
            << name;
    // Signing out without being signed in succeeds and changes nothing that the status reports.
    EXPECT_EQ(device.ok("cloud_logout"), "null");
    EXPECT_EQ(device.ok("cloud_status"), kNone);
    // Has to stay last: it covers every call above, including the sign-out and the status.
    EXPECT_TRUE(cloud.requests().empty());
}

// Requests that carry no user token, and the status's account request, are made without the
// session's lock, so a slow service does not hold up the other users of the session; the
// device-session commands keep it across their request.
TEST(CloudCommandFrame, WhichRequestsWaitWithTheSessionLocked) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    // cloud_sessions and the request to me need a signed-in session, so the account is registered
    // before any row runs.
    device.register_account("o@x.io", "pw");
    device.status();
    // holds_lock defaults to false, so only a row that sets it expects the session to be locked
    // while its request waits.
    struct Case {
        std::string held;
        std::string command;
        std::string args;
        bool holds_lock = false;
    };
    // cloud_login appears twice because it makes two requests, auth/prelogin and then auth/login,
    // and each is held in its own row.
    const std::vector<Case> cases = {
        {"me/sessions", "cloud_sessions", "{}", true},
        {"auth/otp/request", "cloud_request_otp",
         R"({"email":"a@x.io","purpose":"login","lang":"en"})"},
        {"auth/otp/verify", "cloud_verify_otp",
         R"({"email":"a@x.io","code":"246810","purpose":"login"})"},
        {"auth/prelogin", "cloud_login", R"({"email":"o@x.io","password":"pw"})"},
        {"auth/login", "cloud_login", R"({"email":"o@x.io","password":"pw"})"},
        {"me", "cloud_status", "{}"},
        {"auth/password/reset", "cloud_reset_password",
         R"({"otpToken":"t","newPassword":"pw","userId":"u"})"},
    };
    for (const Case& c : cases) {
        // The hold is set before the thread starts, otherwise the request could be answered before
        // the lock is examined.
        cloud.hold(c.held);
        std::thread waiting([&] { device.call(c.command, c.args); });
        ASSERT_TRUE(cloud.wait_held(std::chrono::seconds(20))) << c.held;
        // The held command waits for its answer with the session's lock free.
        const bool free = device.managed.mutex.try_lock();
        // For me/sessions the expected value is false, since the command's thread owns the mutex;
        // for the other rows try_lock succeeds.
        EXPECT_EQ(free, !c.holds_lock) << c.held;
        // Given back before the request is released. A command that needs the lock to finish would
        // otherwise block, and the join below would never return.
        if (free) device.managed.mutex.unlock();
        cloud.release();
        waiting.join();
    }
}

// The account's whole life on two devices of one owner: registration, the vault made by the
// status, sign-out, and a second device that signs in and finds the vault key in its self-grant.
TEST(CloudSignIn, RegisterProvisionSignOutAndSignInAgain) {
    FakeCloud cloud;
    AccountDevice first(cloud);
    first.register_account("o@x.io", "correct horse");

    const json::Value status = first.status();
    EXPECT_EQ(member_text(status, "state"), "active");
    EXPECT_EQ(status.find("needs_key_setup")->get<bool>() != nullptr &&
                  *status.find("needs_key_setup")->get<bool>(),
              false);
    // A copy taken after the status call, because the vault id and self-grant exist only once that
    // call has created the vault.
    const FakeCloud::Account account = *cloud.account("o@x.io");
    ASSERT_FALSE(account.vault_id.empty());
    EXPECT_EQ(member_text(*status.find("vault"), "id"), account.vault_id);
    // Vault keys are stored by vault id and generation, and a new vault starts at generation 1.
    const std::string entry = "cloud:vault:" + account.vault_id + ":1";
    ASSERT_TRUE(first.entry(entry).has_value());
    // The index names each key as id and generation, without the cloud:vault: prefix of the store
    // entry.
    EXPECT_EQ(first.entry("cloud:pins:vault_keys_index"), "[\"" + account.vault_id + ":1\"]");
    const Key32 user_sk = parse_key_hex(*first.entry("cloud:user_sk")).value();
    // Opens the grant held by the service with the device's own user key. Equal hex shows that the
    // service's sealed copy and the local entry hold the same vault key.
    EXPECT_EQ(
        hex_lower(open_self_grant(user_sk, account.self_grant, account.vault_id, 1, account.id)
                      .value()
                      .bytes),
        *first.entry(entry));

    // A second call finds everything in place and writes nothing.
    const auto stored = first.store.entries();
    first.status();
    // The one request is the creation made by the first status call.
    EXPECT_EQ(cloud.requests_to("vault").size(), 1u);
    EXPECT_EQ(first.store.entries(), stored);

    EXPECT_EQ(first.ok("cloud_logout"), "null");
    // Sign-out removes the refresh token, the user key, the vault key and its index; the pins
    // alone survive.
    EXPECT_EQ(first.store.entries(),
              (std::map<std::string, std::string>{{"cloud:pins", *first.entry("cloud:pins")}}));
    EXPECT_EQ(first.ok("cloud_status"), kNone);

    AccountDevice second(cloud);
    EXPECT_EQ(second.login("o@x.io", "correct horse"), "null");
    // The second device starts with nothing but the password, yet ends with the same user key as
    // the first.
    EXPECT_EQ(second.entry("cloud:user_sk"), hex_lower(user_sk.bytes));
    EXPECT_EQ(second.entry(entry), stored.at(entry));
    // The account already had a self-grant, so none is posted. A member grant behaves differently:
    // opening one makes the device post a self-grant.
    EXPECT_TRUE(cloud.requests_to("vault/self-grant").empty());
    const auto login = cloud.requests_to("auth/login").back();
    EXPECT_TRUE(login.body.starts_with(R"({"auth_key_hex":")")) << login.body;
    EXPECT_NE(login.body.find(R"(,"device":{"name":)"), std::string::npos);
}

// One device goes through all the steps without being reset, so each step starts from what the
// previous one left. That is why the damaged pins and the damaged wrapped key are put right before
// the next step.
TEST(CloudSignIn, StateAfterEachFailingStep) {
    FakeCloud cloud;
    {
        // The registering device goes out of scope, while the account stays in the service for the
        // device under test.
        AccountDevice owner(cloud);
        owner.register_account("o@x.io", "pw");
    }
    AccountDevice device(cloud);

    // A wrong password: refused by the service, nothing kept.
    EXPECT_EQ(device.login("o@x.io", "nope"),
              error_json("auth_required", "Wrong e-mail address or password"));
    EXPECT_TRUE(device.store.entries().empty());
    EXPECT_FALSE(device.managed.session.access_token);
    EXPECT_EQ(device.login("nobody@x.io", "pw"), error_json("not_found", "No such account"));

    // Unreadable trusted safety numbers: signed in, but no keys opened.
    device.store.write(kPinsKind, "", "not json");
    EXPECT_EQ(
        device.login("o@x.io", "pw"),
        error_json("key_changed", "Trusted safety numbers could not be read. Verify them again."));
    // The refresh token is present although the login reported an error, so a failure at the pins
    // does not undo the sign-in.
    EXPECT_TRUE(device.entry("cloud:refresh").has_value());
    EXPECT_FALSE(device.entry("cloud:user_sk").has_value());
    // Left in place, the unreadable pins would make the next login stop with key_changed before
    // reaching the wrapped key.
    device.store.remove(kPinsKind, "");

    // A wrapped key that does not open: still signed in.
    FakeCloud::Account damaged = *cloud.account("o@x.io");
    const std::string good = damaged.wrapped_sk_pw;
    damaged.wrapped_sk_pw = std::string(96, 'A');
    cloud.put_account(damaged);
    EXPECT_EQ(device.login("o@x.io", "pw"),
              error_json("decrypt_failed",
                         "Your encryption key could not be opened with this password."));
    EXPECT_TRUE(device.entry("cloud:refresh").has_value());
    EXPECT_FALSE(device.entry("cloud:user_sk").has_value());
    // Restores the wrapped key so that the final login can succeed.
    damaged.wrapped_sk_pw = good;
    cloud.put_account(damaged);

    // Another account's key and pins on the device: both are dropped, then the right key stored.
    device.store.write(kPinsKind, "", R"({"_account":"usr_someone","usr_m":"X"})");
    // 64 hex digits are the length of a 32-byte key, so the entry is well formed and is replaced
    // for belonging to someone else, not for being unreadable.
    device.store.write(kUserSkKind, "", std::string(64, 'b'));
    device.store.fail_with("");
    EXPECT_EQ(device.login("o@x.io", "pw"), "null");
    // The pin for usr_m is gone and the pins now carry this account's id, which marks whose pins
    // they are.
    EXPECT_EQ(device.entry("cloud:pins"), R"({"_account":")" + damaged.id + R"("})");
    EXPECT_NE(device.entry("cloud:user_sk"), std::string(64, 'b'));
}

// Three logins with the same pending grant differ only in the stored pin for the owner: absent,
// wrong and right.
TEST(CloudSignIn, PendingMemberGrantOpensOnlyWithThePinnedOwnerKey) {
    FakeCloud cloud;
    AccountDevice member(cloud);
    member.register_account("m@x.io", "pw");
    const FakeCloud::Account registered = *cloud.account("m@x.io");
    const KeyPair owner = new_key_pair();
    const Key32 vault_key = random_key();
    FakeCloud::Account shared = registered;
    shared.vault_id = "vlt_shared";
    // A generation other than 1 shows that the number is carried through; it reappears in the
    // entry name and in the posted body.
    shared.vault_generation = 3;
    shared.owner_pk = hex_lower(owner.public_key);
    // The service keeps the public key as hex, while the grant needs raw bytes. The copy does not
    // check the size, so the decoded key must be exactly as long as PublicKey.
    PublicKey member_pk{};
    const auto pk_bytes = hex_decode(registered.public_key).value();
    std::copy(pk_bytes.begin(), pk_bytes.end(), member_pk.begin());
    // Made for the same vault id, generation and member id that the account carries, so all of
    // them have to be changed together.
    shared.pending_member_grant =
        create_member_grant(owner.secret_key, member_pk, vault_key, "vlt_shared", 3, registered.id)
            .value();
    cloud.put_account(shared);

    // No pin for the owner: nothing opened.
    EXPECT_EQ(member.login("m@x.io", "pw"), "null");
    EXPECT_FALSE(member.entry("cloud:vault:vlt_shared:3"));
    // A pin of another key: refused, naming both.
    const std::string real = key_fingerprint(owner.public_key);
    // The _account value must be this member's id. Pins of another account are dropped at login,
    // which would turn this into the case with no pin.
    member.store.write(kPinsKind, "", R"({"_account":")" + registered.id + R"(","owner":"AAAAA"})");
    EXPECT_EQ(member.login("m@x.io", "pw"),
              error_json("key_changed", "Owner key changed! Pinned AAAAA, claimed " + real));
    // The pinned key: the vault key is stored and given back as a self-grant.
    member.store.write(kPinsKind, "",
                       R"({"_account":")" + registered.id + R"(","owner":")" + real + R"("})");
    EXPECT_EQ(member.login("m@x.io", "pw"), "null");
    EXPECT_EQ(member.entry("cloud:vault:vlt_shared:3"), hex_lower(vault_key.bytes));
    const auto posted = cloud.requests_to("vault/self-grant");
    // One request over all three logins, so the two that opened nothing posted nothing.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].body.starts_with(R"({"generation":3,"self_grant":")")) << posted[0].body;
}

// Signed in through a refresh token the service knows, with `me` as scripted.
struct ScriptedDevice : AccountDevice {
    // The token has to be known to the service and stored on the device. No access token is set
    // here, so the first call needing one must use auth/refresh.
    explicit ScriptedDevice(FakeCloud& cloud) : AccountDevice(cloud) {
        cloud.add_refresh_token("r0");
        store.write(kRefreshKind, "", "r0");
        cloud.set_me(
            R"({"user":{"id":"u1","email":"o@x.io","state":"active"},"state":"active","vault":null})");
        // The offline reply takes its email from somewhere other than the service, so the session
        // is given the address that kOffline expects.
        managed.session.email = "o@x.io";
    }
};

// A 401 that cannot be cured by renewing the token ends the sign-in. A 503, a 429 or no connection
// leaves everything stored and reports offline.
TEST(CloudStatus, OnlyARefusedSignInSignsTheDeviceOut) {
    struct Failure {
        std::string path;
        int status;
        std::string body;
    };
    // Failures are listed in the order the status call is expected to meet them.
    struct Case {
        std::string name;
        std::vector<Failure> failures;
        std::string_view state;  // "none", "offline" or "active"
    };
    const std::string refused = R"({"error":{"code":"AUTH_REQUIRED","message":"Sign in"}})";
    const std::string busy = R"({"error":{"code":"BUSY","message":"Try later"}})";
    // One 401 from me leads to a renewal and a second try, hence active. With two, the renewed
    // token is refused as well, hence none. If the renewal itself fails, its own answer decides:
    // 401 gives none, 503 or 429 gives offline.
    const std::vector<Case> cases = {
        {"first token refused", {{"auth/refresh", 401, refused}}, "none"},
        {"first token unreachable", {{"auth/refresh", 503, busy}}, "offline"},
        {"me unavailable", {{"me", 503, busy}}, "offline"},
        {"no network", {}, "offline"},
        {"me refused once", {{"me", 401, refused}}, "active"},
        {"me refused twice", {{"me", 401, refused}, {"me", 401, refused}}, "none"},
        {"renewal refused", {{"me", 401, refused}, {"auth/refresh", 401, refused}}, "none"},
        {"renewal unavailable", {{"me", 401, refused}, {"auth/refresh", 503, busy}}, "offline"},
        {"renewal rate limited",
         {{"me", 401, refused},
          {"auth/refresh", 429, R"({"error":{"code":"RATE_LIMITED","message":"Slow"}})"}},
         "offline"},
    };
    for (const Case& c : cases) {
        FakeCloud cloud;
        ScriptedDevice device(cloud);
        device.store.write(kUserSkKind, "", std::string(64, 'c'));
        device.store.write(kVaultKeyKind, "vlt_a:1", std::string(64, 'a'));
        // The key is listed in the index as well, the same pair of entries that creating a vault
        // leaves behind.
        ASSERT_TRUE(add_to_vault_keys_index(device.store, "vlt_a:1"));
        AppConfig config;
        config.sync.target = KorvaneCloudTarget{"o@x.io", "vlt_a"};
        ASSERT_TRUE(save_config(device.app_dir.path(), config));
        // The first token comes from the stored refresh token; later ones are renewals.
        if (c.failures.empty() || c.failures[0].path != "auth/refresh")
            ASSERT_TRUE(session_access_token(device.managed.session));
        // Nothing listens on port 1 of this machine.
        if (c.failures.empty())
            device.managed.session.client.base_url = "http://127.0.0.1:1/api/v1";
        // Queued after the first token has been fetched, so that in the renewal rows the
        // auth/refresh failure meets the renewal and not that first fetch.
        for (const Failure& f : c.failures) cloud.fail_next({"", f.path, f.status, f.body, {}});
        // The command itself must succeed in every row; a failure shows only in the state it
        // reports.
        const std::string reply = device.ok("cloud_status");
        const bool kept = device.entry("cloud:user_sk").has_value();
        if (c.state == "none") {
            EXPECT_EQ(reply, kNone) << c.name;
            EXPECT_FALSE(kept) << c.name;
            EXPECT_FALSE(device.entry("cloud:refresh")) << c.name;
            EXPECT_FALSE(device.managed.session.email) << c.name;
            // The stored keys go (the service hands them back sealed at the next sign-in); the
            // target stays, so signing in again resumes the sync the user set up.
            EXPECT_FALSE(device.entry("cloud:vault:vlt_a:1")) << c.name;
            EXPECT_EQ(load_config(device.app_dir.path()).value().config.sync.target,
                      SyncTarget(KorvaneCloudTarget{"o@x.io", "vlt_a"}))
                << c.name;
        } else if (c.state == "offline") {
            EXPECT_EQ(reply, kOffline) << c.name;
            EXPECT_TRUE(kept && device.entry("cloud:refresh")) << c.name;
        } else {
            EXPECT_NE(reply.find(R"("state":"active")"), std::string::npos) << c.name << reply;
        }
    }
}

// Goes through the situations in which the device cannot use the account's key: set up on the web
// only, a foreign key, and no key. A vault is requested only once the right key is back.
TEST(CloudStatus, KeySetUpAndTheStoredKeyOfAnotherAccount) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    FakeCloud::Account account = *cloud.account("o@x.io");

    account.state = "web_only";
    cloud.put_account(account);
    json::Value status = device.status();
    EXPECT_TRUE(*status.find("needs_key_setup")->get<bool>());
    // The account has no vault yet, but without a usable key none is created.
    EXPECT_TRUE(cloud.requests_to("vault").empty());

    // A key left by another account does not match the account's public key: it seals nothing.
    account.state = "active";
    cloud.put_account(account);
    // Saved so that the account's real key can be put back for the last step.
    const std::string own = *device.entry("cloud:user_sk");
    device.store.write(kUserSkKind, "", std::string(64, 'd'));
    status = device.status();
    EXPECT_TRUE(*status.find("needs_key_setup")->get<bool>());
    EXPECT_TRUE(cloud.requests_to("vault").empty());

    device.store.remove(kUserSkKind, "");
    status = device.status();
    EXPECT_TRUE(*status.find("needs_key_setup")->get<bool>());

    device.store.write(kUserSkKind, "", own);
    status = device.status();
    EXPECT_FALSE(*status.find("needs_key_setup")->get<bool>());
    EXPECT_EQ(cloud.requests_to("vault").size(), 1u);
}

// Time from the first failure: the calls at 10 and 30 seconds repeat the remembered answer, the
// one at 31 tries again and fails, and the one at 62 succeeds.
TEST(CloudStatus, AFailedVaultCreationIsRememberedForThirtySeconds) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    cloud.fail_next({"POST", "vault", 500, "oops", {}});
    const std::string failed = device.ok("cloud_status");
    // A vault that could not be made does not fail the command; the reply carries the state and
    // the error code instead.
    EXPECT_NE(failed.find(R"("state":"vault_provision_failed","vault":null)"), std::string::npos);
    EXPECT_NE(failed.find(R"("vault_error":"sync_error")"), std::string::npos) << failed;

    device.clock.advance(10s);
    cloud.fail_next({"POST", "vault", 503, "", {}});  // would be used only by a new attempt
    EXPECT_EQ(device.ok("cloud_status"), failed);
    EXPECT_EQ(cloud.requests_to("vault").size(), 1u);
    device.clock.advance(20s);
    // 10 and 20 seconds add up to exactly 30, which still counts as remembered.
    EXPECT_EQ(device.ok("cloud_status"), failed);
    EXPECT_EQ(cloud.requests_to("vault").size(), 1u);

    // The first moment past the limit. The new attempt takes the 503 queued earlier, so the
    // request count rises to 2.
    device.clock.advance(1s);
    const std::string retried = device.ok("cloud_status");
    EXPECT_NE(retried.find(R"("state":"vault_provision_failed")"), std::string::npos) << retried;
    EXPECT_EQ(cloud.requests_to("vault").size(), 2u);
    // The second failure started its own thirty seconds. Nothing is queued any more, so this
    // attempt creates the vault.
    device.clock.advance(31s);
    EXPECT_NE(device.ok("cloud_status").find(R"("state":"active")"), std::string::npos);
    EXPECT_TRUE(device.managed.session.provision_failure == std::nullopt);

    // A key the store cannot take fails the call; the next call stores it from the self-grant.
    const std::string entry = "cloud:vault:" + cloud.account("o@x.io")->vault_id + ":1";
    const std::string key = *device.entry(entry);
    // The store is addressed by kind and name, so the name here leaves out the prefix that the
    // full entry has.
    device.store.remove(kVaultKeyKind, cloud.account("o@x.io")->vault_id + ":1");
    device.status();
    EXPECT_EQ(device.entry(entry), key);
}

}  // namespace
}  // namespace korvane::cloud

namespace korvane::cloud {
namespace {

TEST(CloudStatus, AVaultAnotherDeviceCreatedMeanwhileIsTakenFromItsSelfGrant) {
    FakeCloud cloud;
    AccountDevice device(cloud);
    device.register_account("o@x.io", "pw");
    FakeCloud::Account account = *cloud.account("o@x.io");
    // Registration alone leaves the user key on the device, so no status call is needed before the
    // race is set up.
    const Key32 user_sk = parse_key_hex(*device.entry("cloud:user_sk")).value();
    const Key32 vault_key = random_key();
    // This call's account answer was read before the other device made the vault.
    cloud.fail_next({"GET",
                     "me",
                     200,
                     R"({"user":{"id":")" + account.id +
                         R"(","email":"o@x.io","state":"active","public_key":")" +
                         account.public_key + R"("},"state":"active","vault":null})",
                     {}});
    // Only the local copy changes until put_account. The service then has a vault, while the
    // queued answer for me still says there is none, which makes the status call try to create
    // one.
    account.vault_id = "vlt_other";
    account.vault_generation = 1;
    // Sealed with this device's own user key, as another device of the same owner would do, so
    // this device can open it.
    account.self_grant = create_self_grant(user_sk, vault_key, "vlt_other", 1, account.id).value();
    cloud.put_account(account);

    const json::Value status = device.status();
    EXPECT_EQ(member_text(*status.find("vault"), "id"), "vlt_other");
    // The key was drawn at random in the test, so equality shows it came from the grant and was
    // not generated by the status call.
    EXPECT_EQ(device.entry("cloud:vault:vlt_other:1"), hex_lower(vault_key.bytes));
    const auto posts = cloud.requests_to("vault");
    ASSERT_EQ(posts.size(), 1u);  // refused with a conflict, the vault already there
}

}  // namespace
}  // namespace korvane::cloud
