// One device of a Korvane Cloud account for the account commands' tests: its own credential
// store, clock, session and application-data folder, talking to the stand-in service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/credentials.hpp"
#include "commands/dispatcher.hpp"
#include "fakes/cloud_server.hpp"
#include "support/temp_folder.hpp"

namespace korvane::cloud {

// The session is built from the store and the clock, so both are declared before it. The
// environment holds plain pointers to the session and runtime in this object, so a device must not
// be copied or moved while its commands are in use, and the service must outlive it.
struct AccountDevice {
    testing::FakeCloud& cloud;
    MemoryCredentialStore store;
    ManualClock clock{Timestamp{} + std::chrono::hours(24)};
    Runtime runtime;
    testing::TempFolder app_dir;
    ManagedSession managed{{}, cloud_session_new(store, clock)};
    std::shared_ptr<CloudEnv> env = std::make_shared<CloudEnv>();
    std::vector<Command> commands;

    // The end-to-end flag is on only while the client is built, which is enough for that client to
    // speak plain http to this machine.
    explicit AccountDevice(testing::FakeCloud& service, SaveDialog dialog = {}) : cloud(service) {
        set_cloud_e2e_build(true);
        managed.session.client = build_api_client(cloud.base_url()).value();
        set_cloud_e2e_build(false);
        env->session = &managed;
        env->runtime = &runtime;
        env->app_data_dir = [dir = app_dir.path()]() -> std::optional<std::filesystem::path> {
            return dir;
        };
        env->save_dialog = std::move(dialog);
        // The commands share the environment, so a test can still replace a hook such as open_url
        // afterwards.
        commands = cloud_account_commands(env);
    }

    // The reply as the page receives it.
    CommandReply call(std::string_view name, std::string args = "{}") {
        CommandCall c{std::string(name), std::move(args), {}, {}};
        return to_reply(name, run_command(commands, name, VaultServices{}, c));
    }
    // A call that must succeed; its JSON reply.
    std::string ok(std::string_view name, std::string args = "{}") {
        // A failed expectation does not stop the test, so the error reply is still returned to the
        // caller.
        CommandReply reply = call(name, std::move(args));
        EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
        return reply.json;
    }

    // Answers a copy of the stored text, or nothing when no entry has that name.
    std::optional<std::string> entry(const std::string& name) const {
        auto all = store.entries();
        auto it = all.find(name);
        if (it == all.end()) return std::nullopt;
        return it->second;
    }

    // The verified one-time token for the address and purpose.
    json::Value verify(const std::string& email, const std::string& purpose) {
        // Both steps must name the same purpose: a token verified for "login" is refused where
        // "stepup" is needed.
        ok("cloud_request_otp", args({{"email", email}, {"purpose", purpose}, {"lang", "en"}}));
        return json::parse(ok("cloud_verify_otp", args({{"email", email},
                                                        {"code", testing::FakeCloud::kOtpCode},
                                                        {"purpose", purpose}})))
            .value();
    }
    // Registers a new account and answers the recovery key's text.
    std::string register_account(const std::string& email, const std::string& password) {
        const json::Value verified = verify(email, "login");
        const std::string reply = ok(
            "cloud_register", args({{"otpToken", *verified.find("otp_token")->get<std::string>()},
                                    {"password", password},
                                    {"lang", "en"}}));
        // The reply is a bare JSON string, so parsing it removes the quotes and escapes.
        return *json::parse(reply).value().get<std::string>();
    }
    // Unlike register_account, this does not expect success, so a test can inspect a refusal.
    std::string login(const std::string& email, const std::string& password) {
        return call("cloud_login", args({{"email", email}, {"password", password}})).json;
    }
    json::Value status() { return json::parse(ok("cloud_status")).value(); }

    static std::string args(json::Object members) { return json::to_string(json::Value(members)); }
};

// A missing member or one that is not a string gives a visible placeholder instead of a null
// pointer: for {"token":5} and the key token the answer is "<absent>".
inline std::string member_text(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    const std::string* s = m != nullptr ? m->get<std::string>() : nullptr;
    return s != nullptr ? *s : "<absent>";
}

}  // namespace korvane::cloud
