// The Korvane Cloud target through the sync commands and the scheduler, with the account set up
// by the account commands against the stand-in service.
#include <gtest/gtest.h>

#include "base/json/json.hpp"
#include "cloud/commands/account_device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/kdf.hpp"
#include "cloud/keys.hpp"
#include "config/config.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/report.hpp"
#include "sync/install.hpp"
#include "sync/providers/cloud/cloud_provider.hpp"
#include "sync/scheduler.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::core_error;
using korvane::testing::FakeCloud;
using korvane::testing::put;
using korvane::testing::read_file;

class CloudTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device.register_account("o@x.io", "pw");
        ASSERT_EQ(cloud::member_text(device.status(), "state"), "active");
        vault_id = cloud.account("o@x.io")->vault_id;
        ASSERT_FALSE(vault_id.empty());
        // The providers' own clients speak plain http to the stand-in on this machine.
        cloud::set_cloud_e2e_build(true);
        CloudTargetEnv env{&device.store, device.managed.session.renewal, cloud.base_url()};
        providers = [env](const KorvaneCloudTarget& t) { return build_cloud_provider(env, t); };
    }
    void TearDown() override { cloud::set_cloud_e2e_build(false); }
    // Builds the installation's cloud providers over this device's session.
    void connect(Install& install) { install.env->cloud = providers; }

    std::string target(const std::string& id) const {
        return R"({"kind":"korvaneCloud","accountEmail":"o@x.io","vaultId":")" + id + R"("})";
    }
    std::string run_args() const { return R"({"target":)" + target(vault_id) + "}"; }
    std::set<std::string> generations_sent() const {
        std::set<std::string> out;
        for (const auto& r : cloud.requests())
            if (r.path.starts_with("/api/v1/vault/manifest"))
                out.insert(r.headers.contains("x-vault-generation")
                               ? r.headers.at("x-vault-generation")
                               : "<none>");
        return out;
    }
    CoreError key_not_found(const std::string& id) const {
        return CoreError{ErrorKind::Sync, "Vault key not found for " + id + " in keychain.", 0};
    }

    FakeCloud cloud;
    cloud::AccountDevice device{cloud};
    std::string vault_id;
    CloudProviderFactory providers;
};

TEST_F(CloudTargetTest, SyncsAVaultThroughTheAccountsCloudVault) {
    Install a;
    connect(a);
    Install b;
    connect(b);
    put(a.vault, "Ideas/plan.md", "# Plan\nsecret words\n");

    auto first = a.call("sync_run", run_args());
    ASSERT_TRUE(first) << error_message(core_error(first));
    EXPECT_EQ(json::read_text<korvane::SyncReport>(*first)->uploaded, 1u);
    EXPECT_EQ(generations_sent(), std::set<std::string>{"1"});
    ASSERT_TRUE(cloud.manifest());
    EXPECT_EQ(cloud.manifest()->find("plan"), std::string::npos);
    for (const auto& [name, bytes] : cloud.blobs())
        EXPECT_EQ(bytes.find("secret words"), std::string::npos) << name;

    auto second = b.call("sync_run", run_args());
    ASSERT_TRUE(second) << error_message(core_error(second));
    EXPECT_EQ(read_file(b.vault / "Ideas/plan.md"), read_file(a.vault / "Ideas/plan.md"));

    // Each build rotated the stored refresh token; the account's own session, its token
    // expired, renews from the latest one and stays signed in.
    EXPECT_EQ(cloud.requests_to("auth/refresh").size(), 2u);
    device.clock.advance(cloud::kAccessTokenLifetime);
    EXPECT_EQ(cloud::member_text(device.status(), "state"), "active");
    EXPECT_EQ(cloud.requests_to("auth/refresh").size(), 3u);
}

// A reset without the recovery key gives the account a new key pair; the device that holds the
// vault key seals it again for the new key when it signs in, and a new device then syncs.
TEST_F(CloudTargetTest, AfterAResetWithoutTheRecoveryKeyANewDeviceSyncsOnceTheKeyHolderSignsIn) {
    Install a;
    connect(a);
    put(a.vault, "plan.md", "# Plan\n");
    ASSERT_TRUE(a.call("sync_run", run_args()));
    const std::string key_entry = "cloud:vault:" + vault_id + ":1";
    const std::string vault_key = *device.entry(key_entry);

    const json::Value verified = device.verify("o@x.io", "reset");
    const auto reset = device.call(
        "cloud_reset_password",
        cloud::AccountDevice::args({{"otpToken", cloud::member_text(verified, "otp_token")},
                                    {"newPassword", "new password"},
                                    {"userId", cloud::member_text(verified, "user_id")},
                                    {"recoveryKey", nullptr},
                                    {"wrappedSkRecoveryInput", nullptr}}));
    ASSERT_TRUE(reset.ok) << reset.json;

    // Before the key holder signs in again, a new device finds no key it can open.
    cloud::AccountDevice fresh(cloud);
    cloud::set_cloud_e2e_build(true);  // a new device leaves the flag off, as it found it
    EXPECT_EQ(fresh.login("o@x.io", "new password"), "null");
    EXPECT_FALSE(fresh.entry(key_entry));
    EXPECT_TRUE(cloud.requests_to("vault/self-grant").empty());

    EXPECT_EQ(device.login("o@x.io", "new password"), "null");
    ASSERT_EQ(cloud.requests_to("vault/self-grant").size(), 1u);
    EXPECT_EQ(device.entry(key_entry), vault_key);
    // The new self-grant opens with the new key only; a second sign-in sends nothing more.
    const cloud::Key32 new_sk = cloud::parse_key_hex(*device.entry("cloud:user_sk")).value();
    EXPECT_TRUE(cloud::open_self_grant(new_sk, cloud.account("o@x.io")->self_grant, vault_id, 1,
                                       cloud.account("o@x.io")->id));
    device.status();
    EXPECT_EQ(cloud.requests_to("vault/self-grant").size(), 1u);

    // The new device catches up on its next status and syncs the notes.
    cloud::member_text(fresh.status(), "state");
    EXPECT_EQ(fresh.entry(key_entry), vault_key);
    Install b;
    b.env->cloud = [env = CloudTargetEnv{&fresh.store, fresh.managed.session.renewal,
                                         cloud.base_url()}](const KorvaneCloudTarget& t) {
        return build_cloud_provider(env, t);
    };
    auto ran = b.call("sync_run", run_args());
    ASSERT_TRUE(ran) << error_message(core_error(ran));
    EXPECT_EQ(read_file(b.vault / "plan.md"), read_file(a.vault / "plan.md"));
}

TEST_F(CloudTargetTest, TakesTheVaultKeyOfTheGenerationTheAccountReports) {
    auto account = *cloud.account("o@x.io");
    account.vault_generation = 2;
    cloud.put_account(account);
    cloud.set_generation(2);
    const std::string key2(64, 'b'), key7(64, '7');
    struct Case {
        std::map<std::string, std::string> keys;  // generation -> stored text
        std::optional<CoreError> error;
    };
    const std::vector<Case> cases = {
        {{{"7", key7}}, key_not_found(vault_id)},
        {{{"2", "not a key"}, {"7", key7}}, key_not_found(vault_id)},
        {{{"2", std::string(62, 'b')}}, key_not_found(vault_id)},
        // A newer key stored under another number does not win over the account's generation.
        {{{"2", key2}, {"7", key7}}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const char* n : {"2", "7"})
            (void)device.store.remove(cloud::kVaultKeyKind, vault_id + ":" + n);
        for (const auto& [n, text] : c.keys)
            ASSERT_TRUE(device.store.write(cloud::kVaultKeyKind, vault_id + ":" + n, text));
        cloud.clear_requests();
        Install install;
        connect(install);
        auto ran = install.call("sync_run", run_args());
        if (c.error) {
            EXPECT_EQ(core_error(ran), *c.error) << c.keys.begin()->second;
            EXPECT_TRUE(generations_sent().empty());
        } else {
            ASSERT_TRUE(ran) << error_message(core_error(ran));
            EXPECT_EQ(generations_sent(), std::set<std::string>{"2"});
        }
    }

    Install other;

    connect(other);
    EXPECT_EQ(core_error(other.call("sync_run", R"({"target":)" + target("vlt_other") + "}")),
              key_not_found("vlt_other"));
}

TEST_F(CloudTargetTest, ATokenRefusedDuringThePassIsRenewedOnceAndTheCallRepeated) {
    Install install;
    connect(install);
    put(install.vault, "n.md", "n\n");
    cloud.fail_next({"", "vault/manifest", 401, R"({"code":"AUTH_REQUIRED"})", {}});
    auto ran = install.call("sync_run", run_args());
    ASSERT_TRUE(ran) << error_message(core_error(ran));
    EXPECT_EQ(json::read_text<korvane::SyncReport>(*ran)->uploaded, 1u);
    EXPECT_EQ(cloud.requests_to("auth/refresh").size(), 2u) << "the build's and the hook's";

    // Refused again after the renewal: the pass fails with the refusal, not a loop.
    cloud.fail_next({"", "vault/manifest", 401, R"({"code":"AUTH_REQUIRED"})", {}});
    cloud.fail_next({"", "vault/manifest", 401, R"({"code":"AUTH_REQUIRED"})", {}});
    EXPECT_EQ(core_error(install.call("sync_run", run_args())).kind, ErrorKind::AuthRequired);
    EXPECT_EQ(cloud.requests_to("auth/refresh").size(), 4u);
}

TEST_F(CloudTargetTest, ASignedOutDeviceFailsBeforeAnyRequest) {
    ASSERT_TRUE(device.store.remove(cloud::kRefreshKind, ""));
    cloud.clear_requests();
    Install install;
    connect(install);
    EXPECT_EQ(
        core_error(install.call("sync_run", run_args())),
        (CoreError{ErrorKind::AuthRequired, "Korvane Cloud session required. Please sign in.", 0}));
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(CloudTargetTest, TheSchedulerBacksOffOrPausesWhenTheProviderCannotBeBuilt) {
    Install install;
    connect(install);
    put(install.vault, "n.md", "n\n");
    AppConfig config;
    config.sync.target = KorvaneCloudTarget{"o@x.io", vault_id};
    config.sync.interval_minutes = 5;
    ASSERT_TRUE(save_config(install.home.path(), config));

    ManualClock clock{Timestamp{} + std::chrono::hours(24 * 365 * 56)};
    std::vector<std::pair<std::string, std::string>> events;
    SchedulerEnv env;
    env.state = install.state.get();
    env.sync = install.sync;
    env.cloud = providers;
    env.app_data_dir = [&]() -> Result<fs::path> { return install.home.path(); };
    env.emit = [&](std::string_view name, std::string_view payload) {
        events.emplace_back(name, payload);
    };
    env.purge_trash = [](const fs::path&) {};
    env.clock = &clock;
    env.retry.sleep = [](std::chrono::nanoseconds) { return SleepOutcome::Elapsed; };
    env.retry.random = [] { return 0u; };
    SyncScheduler scheduler(std::move(env));
    using Events = std::vector<std::pair<std::string, std::string>>;

    // The service cannot renew the token for now: a transient failure backs off.
    cloud.fail_next({"POST", "auth/refresh", 503, "", {}});
    scheduler.cycle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "sync-error");
    EXPECT_TRUE(events[0].second.starts_with(R"({"code":"sync_error","message":"HTTP 503)"))
        << events[0].second;
    events.clear();
    scheduler.cycle();
    EXPECT_EQ(events, Events{}) << "backing off instead of retrying every cycle";
    EXPECT_FALSE(install.sync->running.load());

    // Signed out: a permanent failure pauses automatic sync.
    ASSERT_TRUE(device.store.remove(cloud::kRefreshKind, ""));
    clock.advance(std::chrono::minutes(1));
    scheduler.cycle();
    EXPECT_EQ(events,
              (Events{{"sync-error", R"({"code":"auth_required","message":"Korvane Cloud session )"
                                     R"(required. Please sign in."})"}}));
    EXPECT_TRUE(install.sync->pause_held.load());
}

}  // namespace
}  // namespace korvane::sync
