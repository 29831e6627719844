#include "sync/commands.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/json/json.hpp"
#include "base/timefmt.hpp"
#include "config/config.hpp"
#include "notes/paths.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/cleanup.hpp"
#include "sync/engine/join_backup.hpp"
#include "sync/engine/pass.hpp"
#include "sync/engine/remote_manifest.hpp"
#include "sync/engine/scan.hpp"
#include "sync/providers/dropbox/sign_in.hpp"
#include "sync/providers/gdrive/sign_in.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"
#include "sync/target.hpp"
#include "sync/target_credentials.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;

struct TargetArgs {
    SyncTarget target;
};
KORVANE_JSON_RECORD(TargetArgs,
                    json::record<TargetArgs>("TargetArgs",
                                             json::field("target", &TargetArgs::target)));

struct CodeArgs {
    std::string code;
};
KORVANE_JSON_RECORD(CodeArgs,
                    json::record<CodeArgs>("CodeArgs", json::field("code", &CodeArgs::code)));

struct OptionalTargetArgs {
    std::optional<SyncTarget> target;
};
KORVANE_JSON_RECORD(OptionalTargetArgs,
                    json::record<OptionalTargetArgs>("OptionalTargetArgs",
                                                     json::field("target",
                                                                 &OptionalTargetArgs::target)));

struct SecretArgs {
    SyncTarget target;
    std::string secret;
};
KORVANE_JSON_RECORD(SecretArgs,
                    json::record<SecretArgs>("SecretArgs",
                                             json::field("target", &SecretArgs::target),
                                             json::field("secret", &SecretArgs::secret)));

struct RunArgs {
    SyncTarget target;
    std::optional<bool> allow_mass_delete;
    std::optional<std::string> join;
};
KORVANE_JSON_RECORD(RunArgs,
                    json::record<RunArgs>("RunArgs", json::field("target", &RunArgs::target),
                                          json::field("allowMassDelete",
                                                      &RunArgs::allow_mass_delete),
                                          json::field("join", &RunArgs::join)));

constexpr std::string_view kAlreadyRunning = "A sync pass is already in progress";

// Holds `sync_running` from a successful compare-and-swap until the scope ends.
class RunningGuard {
  public:
    explicit RunningGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {
        bool expected = false;
        held_ = flag_->compare_exchange_strong(expected, true);
    }
    ~RunningGuard() {
        if (held_) flag_->store(false);
    }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
    bool held() const { return held_; }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
    bool held_ = false;
};

Clock& clock_of(const SyncEnv& env) {
    return env.clock != nullptr ? *env.clock : system_clock();
}

void emit_sync_section(const SyncEnv& env, const SyncConfig& section) {
    if (env.emit) env.emit("config:sync-changed", json::to_string(section));
}

void lift_pause_and_nudge(vault::VaultState& state) {
    state.sync_pause_held->store(false);
    state.sync_paused->store(false);
    state.sync_wake->store(true);
    state.sync_notify->notify();
}

Result<SyncReport> run_pass(const SyncEnv& env, const RunArgs& args, const fs::path& root) {
    vault::VaultState& state = *env.state;
    if (auto dir = env.app_data_dir ? env.app_data_dir() : Result<fs::path>(fail(ErrorKind::Io)))
        if (auto loaded = load_config(*dir)) {
            const auto& bound = loaded->config.sync.bound_vault_id;
            const auto id = vault::vault_identity_for_sync(state);
            if (bound && id && *bound != *id)
                return fail(ErrorKind::VaultMismatch, "Sync is set up for a different vault");
        }

    RunningGuard running(state.sync_running);
    if (!running.held()) return fail(ErrorKind::Conflict, std::string(kAlreadyRunning));

    std::string device_id = TRY(load_or_create_sync_state(root / ".korvane"));
    auto provider = TRY(build_provider(args.target));
    const auto vault_id = vault::vault_identity_for_sync(state);
    const std::string key = target_identity(args.target);

    bool joined = false;
    if (args.join) {
        if (*args.join == "merge") {
            joined = true;
        } else if (*args.join == "replace") {
            if (has_base_manifest(root, key))
                return fail(ErrorKind::Validation,
                            "This vault is already synced with that location");
            const fs::path data =
                TRY(env.app_data_dir ? env.app_data_dir() : Result<fs::path>(fail(ErrorKind::Io)));
            TRY(write_sync_backup(root, data / "backups", env.trash));
            joined = true;
        } else {
            return fail(ErrorKind::Validation, "Unknown join choice: " + *args.join);
        }
    }

    SyncPassOptions options;
    options.vault_root = root;
    options.provider = provider.get();
    options.device_id = std::move(device_id);
    options.target_key = key;
    options.expected_vault_id = vault_id;
    options.trash = env.trash;
    options.clock = &clock_of(env);
    options.allow_mass_delete = args.allow_mass_delete.value_or(false);
    options.require_join_choice = !joined;
    options.case_insensitive = notes::vault_case_insensitive.load();
    options.tracker = &state;
    Runtime local_runtime;
    Runtime& runtime = env.runtime != nullptr ? *env.runtime : local_runtime;
    SyncReport report = TRY(run_sync_with_retries(runtime, options));

    state.sync_paused->store(false);
    state.sync_pause_held->store(false);
    if (auto dir = env.app_data_dir ? env.app_data_dir() : Result<fs::path>(fail(ErrorKind::Io))) {
        SyncConfig section;
        {
            auto lock = lock_config();
            auto loaded = load_config(*dir);
            AppConfig config = loaded ? std::move(loaded->config) : AppConfig{};
            config.sync.last_synced_at = format_rfc3339(clock_of(env).now());
            if (vault_id) config.sync.bound_vault_id = *vault_id;
            if (loaded) (void)save_config(*dir, config);
            section = config.sync;
        }
        emit_sync_section(env, section);
    }
    return report;
}

Result<std::string> set_target(const SyncEnv& env, const std::optional<SyncTarget>& target) {
    if (target)
        if (const auto* webdav = std::get_if<WebdavTarget>(&*target);
            webdav && url_has_user_info(webdav->url))
            return fail(ErrorKind::Validation,
                        "Put the username and password in their own fields, not in the address.");
    const fs::path dir = TRY(env.app_data_dir());
    SyncConfig section;
    {
        auto lock = lock_config();
        AppConfig config = TRY(load_config(dir)).config;
        const auto& old = config.sync.target;
        const bool same =
            (!old && !target) || (old && target && sync_target_eq(from_stored(*old), *target));
        if (!same) config.sync.last_synced_at.reset();
        config.sync.target.reset();
        if (target) config.sync.target = to_stored(*target);
        TRY(save_config(dir, config));
        section = config.sync;
    }
    lift_pause_and_nudge(*env.state);
    emit_sync_section(env, section);
    return std::string("null");
}

Result<std::string> bind_vault(const SyncEnv& env) {
    vault::VaultState& state = *env.state;
    const auto id = vault::vault_identity_for_sync(state);
    if (!vault::current_vault_root(state) || !id) return fail(ErrorKind::NoVault);
    RunningGuard running(state.sync_running);
    if (!running.held()) return fail(ErrorKind::Conflict, std::string(kAlreadyRunning));
    const fs::path dir = TRY(env.app_data_dir());
    {
        auto lock = lock_config();
        AppConfig config = TRY(load_config(dir)).config;
        config.sync.bound_vault_id = *id;
        TRY(save_config(dir, config));
    }
    lift_pause_and_nudge(state);
    return std::string("null");
}

Result<std::string> test_with(const SecretArgs& args) {
    const auto* webdav = std::get_if<WebdavTarget>(&args.target);
    if (webdav == nullptr)
        return fail(ErrorKind::Validation, "Only a WebDAV account takes a typed password");
    auto provider = TRY(validate_webdav_target(webdav->url, webdav->username,
                                               WebdavCredentials{webdav->username, args.secret}));
    TRY(provider->test_connection().wait());
    return std::string("true");
}

Result<std::string> cleanup(const SyncEnv& env, const SyncTarget& target) {
    RunningGuard running(env.state->sync_running);
    if (!running.held()) return fail(ErrorKind::Conflict, std::string(kAlreadyRunning));
    auto provider = TRY(build_provider(target));
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            clock_of(env).now().time_since_epoch())
                            .count();
    return json::to_string(TRY(clean_orphan_blobs(*provider, now_ms)));
}

Result<std::string> storage_usage(const SyncTarget& target) {
    auto provider = TRY(build_provider(target));
    const auto usage = TRY(provider->storage_usage().wait());
    if (!usage) return std::string("null");
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("used");
    w.u64(usage->used);
    w.key("allocated");
    w.u64(usage->allocated);
    w.end_object();
    return out;
}

Result<std::string> join_preview(const SyncTarget& target, const fs::path& root) {
    auto provider = TRY(build_provider(target));
    const LocalScan scan = TRY(scan_vault_notes(root));
    const Manifest manifest = TRY(read_remote_manifest(*provider));
    std::uint64_t remote_notes = 0;
    std::set<std::string> folders;
    for (const auto& [key, resource] : manifest.resources) {
        if (resource.deleted) continue;
        ++remote_notes;
        const auto slash = resource.path.find_last_of("/\\");
        if (slash != std::string::npos && slash > 0) folders.insert(resource.path.substr(0, slash));
    }
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("localNotes");
    w.u64(scan.notes.size());
    w.key("remoteNotes");
    w.u64(remote_notes);
    w.key("localName");
    w.string(root.filename().string());
    w.key("remoteFolders");
    w.u64(folders.size());
    w.end_object();
    return out;
}

std::optional<fs::path> config_dir(const SyncEnv& env) {
    if (!env.app_data_dir) return std::nullopt;
    auto dir = env.app_data_dir();
    return dir ? std::optional(*dir) : std::nullopt;
}

}  // namespace

std::vector<Command> sync_commands(std::shared_ptr<const SyncEnv> env) {
    using Reply = Result<std::string>;
    std::vector<Command> out;
    out.push_back(command<RunArgs>({"sync_run", true, true}, [env](const auto& in) -> Reply {
        return json::to_string(TRY(run_pass(*env, in.args, in.vault_root())));
    }));
    out.push_back(command<OptionalTargetArgs>(
        {"sync_target_set", false, true},
        [env](const auto& in) -> Reply { return set_target(*env, in.args.target); }));
    out.push_back(command<NoArgs>({"sync_bind_vault", false, true},
                                  [env](const auto&) -> Reply { return bind_vault(*env); }));
    out.push_back(command<NoArgs>({"sync_nudge", false, false}, [env](const auto&) -> Reply {
        env->state->sync_wake->store(true);
        env->state->sync_notify->notify();
        return "null";
    }));
    out.push_back(
        command<SecretArgs>({"sync_set_credential", false, true}, [](const auto& in) -> Reply {
            TRY(set_credential(to_stored(in.args.target), in.args.secret));
            return "null";
        }));
    out.push_back(
        command<TargetArgs>({"sync_forget_credential", false, true}, [](const auto& in) -> Reply {
            TRY(forget_credential(to_stored(in.args.target)));
            return "null";
        }));
    out.push_back(
        command<TargetArgs>({"sync_has_credential", false, true}, [](const auto& in) -> Reply {
            return TRY(has_credential(to_stored(in.args.target))) ? "true" : "false";
        }));
    out.push_back(
        command<TargetArgs>({"sync_test_connection", false, true}, [](const auto& in) -> Reply {
            auto provider = TRY(build_provider(in.args.target));
            TRY(provider->test_connection().wait());
            return "true";
        }));
    out.push_back(command<SecretArgs>({"sync_test_connection_with", false, true},
                                      [](const auto& in) -> Reply { return test_with(in.args); }));
    out.push_back(command<TargetArgs>(
        {"sync_cleanup", false, true},
        [env](const auto& in) -> Reply { return cleanup(*env, in.args.target); }));
    out.push_back(
        command<TargetArgs>({"sync_storage_usage", false, true},
                            [](const auto& in) -> Reply { return storage_usage(in.args.target); }));
    out.push_back(command<TargetArgs>(
        {"sync_join_preview", true, true},
        [](const auto& in) -> Reply { return join_preview(in.args.target, in.vault_root()); }));
    out.push_back(
        command<NoArgs>({"sync_google_drive_start_auth", false, true}, [env](const auto&) -> Reply {
            const auto sign_in = TRY(google_sign_in_env(config_dir(*env)));
            return json::to_string(TRY(oauth_sign_in_google_drive(sign_in)));
        }));
    out.push_back(
        command<NoArgs>({"sync_dropbox_start_auth", false, true}, [env](const auto&) -> Reply {
            const auto sign_in = TRY(dropbox_sign_in_env(config_dir(*env)));
            return json::to_string(TRY(oauth_sign_in_dropbox(sign_in)));
        }));
    out.push_back(command<CodeArgs>(
        {"sync_dropbox_finish_auth", false, true}, [env](const auto& in) -> Reply {
            const auto sign_in = TRY(dropbox_sign_in_env(config_dir(*env)));
            return json::to_string(TRY(finish_dropbox_sign_in(sign_in, in.args.code)));
        }));
    return out;
}

}  // namespace korvane::sync
