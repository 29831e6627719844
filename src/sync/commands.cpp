#include "sync/commands.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/json/json.hpp"
#include "base/text/unicode.hpp"
#include "commands/events.hpp"
#include "config/config.hpp"
#include "sync/engine/cleanup.hpp"
#include "sync/engine/remote_manifest.hpp"
#include "sync/engine/scan.hpp"
#include "sync/plain_error.hpp"
#include "sync/providers/dropbox/sign_in.hpp"
#include "sync/providers/gdrive/sign_in.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "sync/providers/webdav/address.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"
#include "sync/target.hpp"
#include "sync/target_credentials.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;

struct TargetArgs {
    TargetArg target;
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
    std::optional<TargetArg> target;
};
KORVANE_JSON_RECORD(OptionalTargetArgs,
                    json::record<OptionalTargetArgs>("OptionalTargetArgs",
                                                     json::field("target",
                                                                 &OptionalTargetArgs::target)));

struct SecretArgs {
    TargetArg target;
    std::string secret;
};
KORVANE_JSON_RECORD(SecretArgs,
                    json::record<SecretArgs>("SecretArgs",
                                             json::field("target", &SecretArgs::target),
                                             json::field("secret", &SecretArgs::secret)));

struct RunArgs {
    TargetArg target;
    std::optional<bool> allow_mass_delete;
    std::optional<std::string> join;
};
KORVANE_JSON_RECORD(RunArgs,
                    json::record<RunArgs>("RunArgs", json::field("target", &RunArgs::target),
                                          json::field("allowMassDelete",
                                                      &RunArgs::allow_mass_delete),
                                          json::field("join", &RunArgs::join)));

void emit_sync_section(const SyncEnv& env, const SyncConfig& section) {
    emit_sync_config_changed(env.emit, json::to_string(section));
}

void lift_pause_and_nudge(SyncState& sync) {
    sync.pause_held.store(false);
    sync.paused.store(false);
    sync.wake.store(true);
    sync.notify.notify();
}

Result<SyncReport> run_pass(const SyncEnv& env, const RunArgs& args, const fs::path& root) {
    PassRequest request;
    request.target = args.target.value;
    request.allow_mass_delete = args.allow_mass_delete.value_or(false);
    request.join = args.join;
    request.check_vault_identity = true;
    auto report = start_pass(env, root, request);
    if (!report) return fail(std::move(report).error().error);
    return std::move(*report);
}

Result<std::string> set_target(const SyncEnv& env, const std::optional<SyncTarget>& target) {
    if (const auto* webdav = target ? std::get_if<WebdavTarget>(&*target) : nullptr) {
        if (url_has_user_info(webdav->url))
            return fail(ErrorKind::Validation,
                        "Put the username and password in their own fields, not in the address.");
        // An address no provider could be built from is refused now rather than on every pass.
        if (auto checked = check_webdav_address(webdav->url); !checked)
            return fail(ErrorKind::Validation, std::move(checked.error().detail));
    }
    if (target)
        if (const auto* folder = std::get_if<LocalFolderTarget>(&*target);
            folder && fs::path(std::string(unicode::trim(folder->path))).is_absolute())
            TRY(create_local_folder_location(std::string(unicode::trim(folder->path))));
    const fs::path dir = TRY(env.app_data_dir());
    SyncConfig section;
    {
        auto lock = lock_config();
        AppConfig config = TRY(load_config(dir)).config;
        const auto& old = config.sync.target;
        const bool same = (!old && !target) || (old && target && sync_target_eq(*old, *target));
        if (!same) config.sync.last_synced_at.reset();
        config.sync.target.reset();
        config.sync.target = target;
        TRY(save_config(dir, config));
        section = config.sync;
    }
    lift_pause_and_nudge(*env.sync);
    emit_sync_section(env, section);
    return std::string("null");
}

Result<std::string> bind_vault(const SyncEnv& env) {
    vault::VaultState& state = *env.state;
    const auto id = vault_identity(state);
    if (!vault::current_vault_root(state) || !id) return fail(ErrorKind::NoVault);
    RunningGuard running(env.sync->running);
    if (!running.held()) return fail(ErrorKind::Conflict, std::string(kAlreadyRunning));
    const fs::path dir = TRY(env.app_data_dir());
    {
        auto lock = lock_config();
        AppConfig config = TRY(load_config(dir)).config;
        config.sync.bound_vault_id = *id;
        TRY(save_config(dir, config));
    }
    lift_pause_and_nudge(*env.sync);
    return std::string("null");
}

Result<std::string> test_with(const SecretArgs& args) {
    const auto* webdav = std::get_if<WebdavTarget>(&args.target.value);
    if (webdav == nullptr)
        return fail(ErrorKind::Validation, "Only a WebDAV account takes a typed password");
    auto provider = TRY(validate_webdav_target(webdav->url, webdav->username,
                                               WebdavCredentials{webdav->username, args.secret}));
    TRY(provider->test_connection().wait());
    return std::string("true");
}

Result<std::string> cleanup(const SyncEnv& env, const SyncTarget& target) {
    RunningGuard running(env.sync->running);
    if (!running.held()) return fail(ErrorKind::Conflict, std::string(kAlreadyRunning));
    auto provider = TRY(provider_for(env, target));
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            clock_of(env).now().time_since_epoch())
                            .count();
    return json::to_string(TRY(clean_orphan_blobs(*provider, now_ms)));
}

Result<std::string> storage_usage(const SyncEnv& env, const SyncTarget& target) {
    auto provider = TRY(provider_for(env, target));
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

Result<std::string> join_preview(const SyncEnv& env, const SyncTarget& target,
                                 const fs::path& root) {
    auto provider = TRY(provider_for(env, target));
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

// The reply with a failure in plain words about `target`, as the user will read it.
Result<std::string> plainly(Result<std::string> reply, const SyncTarget& target,
                            const std::optional<fs::path>& root = std::nullopt) {
    if (reply) return reply;
    return fail(plain_sync_error(std::move(reply).error(), &target, root));
}

}  // namespace

std::vector<Command> sync_commands(std::shared_ptr<const SyncEnv> env) {
    using Reply = Result<std::string>;
    std::vector<Command> out;
    out.push_back(command<RunArgs>({.name = "sync_run", .needs_vault = true, .blocking = true},
                                   [env](const auto& in) -> Reply {
                                       auto report = run_pass(*env, in.args, in.vault_root());
                                       if (!report)
                                           return fail(plain_sync_error(std::move(report).error(),
                                                                        &in.args.target.value,
                                                                        in.vault_root()));
                                       return json::to_string(*report);
                                   }));
    out.push_back(command<OptionalTargetArgs>(
        {.name = "sync_target_set", .needs_vault = false, .blocking = true},
        [env](const auto& in) -> Reply {
            std::optional<SyncTarget> target;
            if (in.args.target) target = in.args.target->value;
            return set_target(*env, target);
        }));
    out.push_back(
        command<NoArgs>({.name = "sync_bind_vault", .needs_vault = false, .blocking = true},
                        [env](const auto&) -> Reply { return bind_vault(*env); }));
    out.push_back(command<NoArgs>({.name = "sync_nudge", .needs_vault = false, .blocking = false},
                                  [env](const auto&) -> Reply {
                                      env->sync->wake.store(true);
                                      env->sync->notify.notify();
                                      return "null";
                                  }));
    out.push_back(
        command<SecretArgs>({.name = "sync_set_credential", .needs_vault = false, .blocking = true},
                            [](const auto& in) -> Reply {
                                TRY(set_credential(in.args.target.value, in.args.secret));
                                return "null";
                            }));
    out.push_back(command<TargetArgs>(
        {.name = "sync_forget_credential", .needs_vault = false, .blocking = true},
        [](const auto& in) -> Reply {
            TRY(forget_credential(in.args.target.value));
            return "null";
        }));
    out.push_back(
        command<TargetArgs>({.name = "sync_has_credential", .needs_vault = false, .blocking = true},
                            [](const auto& in) -> Reply {
                                return TRY(has_credential(in.args.target.value)) ? "true" : "false";
                            }));
    out.push_back(command<TargetArgs>(
        {.name = "sync_test_connection", .needs_vault = false, .blocking = true},
        [env](const auto& in) -> Reply {
            return plainly(
                [&]() -> Reply {
                    auto provider = TRY(provider_for(*env, in.args.target.value));
                    TRY(provider->test_connection().wait());
                    return "true";
                }(),
                in.args.target.value);
        }));
    out.push_back(command<SecretArgs>(
        {.name = "sync_test_connection_with", .needs_vault = false, .blocking = true},
        [](const auto& in) -> Reply { return plainly(test_with(in.args), in.args.target.value); }));
    out.push_back(command<TargetArgs>(
        {.name = "sync_cleanup", .needs_vault = false, .blocking = true},
        [env](const auto& in) -> Reply {
            return plainly(cleanup(*env, in.args.target.value), in.args.target.value);
        }));
    out.push_back(command<TargetArgs>(
        {.name = "sync_storage_usage", .needs_vault = false, .blocking = true},
        [env](const auto& in) -> Reply {
            return plainly(storage_usage(*env, in.args.target.value), in.args.target.value);
        }));
    out.push_back(command<TargetArgs>(
        {.name = "sync_join_preview", .needs_vault = true, .blocking = true},
        [env](const auto& in) -> Reply {
            return plainly(join_preview(*env, in.args.target.value, in.vault_root()),
                           in.args.target.value, in.vault_root());
        }));
    out.push_back(command<NoArgs>(
        {.name = "sync_google_drive_start_auth", .needs_vault = false, .blocking = true},
        [env](const auto&) -> Reply {
            auto sign_in = TRY(google_sign_in_env(config_dir(*env)));
            if (env->open_browser) sign_in.open_browser = env->open_browser;
            return json::to_string(TRY(oauth_sign_in_google_drive(sign_in)));
        }));
    out.push_back(
        command<NoArgs>({.name = "sync_dropbox_start_auth", .needs_vault = false, .blocking = true},
                        [env](const auto&) -> Reply {
                            auto sign_in = TRY(dropbox_sign_in_env(config_dir(*env)));
                            if (env->open_browser) sign_in.open_browser = env->open_browser;
                            return json::to_string(TRY(oauth_sign_in_dropbox(sign_in)));
                        }));
    out.push_back(command<CodeArgs>(
        {.name = "sync_dropbox_finish_auth", .needs_vault = false, .blocking = true},
        [env](const auto& in) -> Reply {
            const auto sign_in = TRY(dropbox_sign_in_env(config_dir(*env)));
            return json::to_string(TRY(finish_dropbox_sign_in(sign_in, in.args.code)));
        }));
    return out;
}

}  // namespace korvane::sync
