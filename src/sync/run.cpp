/*
 * Runs one sync pass from start to finish and turns each early end into a failure that names its
 * stage. start_pass checks the vault binding, takes the shared running flag, loads the device id,
 * builds the provider, settles the join choice and hands the options to the retrying engine. A
 * successful pass is recorded in the configuration while the flag is still held, so no second
 * start_pass can get in between. The clock and provider helpers fall back to defaults for what the
 * environment leaves unset.
 */
#include "sync/run.hpp"

#include <utility>
#include <variant>

#include "base/json/json.hpp"
#include "base/timefmt.hpp"
#include "commands/events.hpp"
#include "config/config.hpp"
#include "notes/paths.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/join_backup.hpp"
#include "sync/engine/pass.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;

std::unexpected<PassFailure> stop(PassStage stage, CoreError error) {
    return std::unexpected(PassFailure{stage, std::move(error)});
}

// An unset callback becomes an Io error here, since calling an empty std::function would throw.
Result<fs::path> data_dir(const SyncEnv& env) {
    if (!env.app_data_dir) return fail(ErrorKind::Io);
    return env.app_data_dir();
}

// Whether the join choice lets the pass go ahead; "replace" first backs the vault up.
Result<bool> apply_join(const SyncEnv& env, const fs::path& root, const std::string& key,
                        const std::optional<std::string>& join) {
    // No answer is not a failure: this false makes start_pass set require_join_choice to true.
    if (!join) return false;
    if (*join == "merge") return true;
    if (*join != "replace") return fail(ErrorKind::Validation, "Unknown join choice: " + *join);
    // With a base manifest for this key the vault is past its first sync, so "replace" is refused
    // before a backup is written.
    if (has_base_manifest(root, key))
        return fail(ErrorKind::Validation, "This vault is already synced with that location");
    const fs::path data = TRY(data_dir(env));
    TRY(write_sync_backup(root, data / "backups", env.trash));
    return true;
}

// Records the finished pass in the configuration and tells the pages.
void record_success(const SyncEnv& env, const std::optional<std::string>& vault_id) {
    env.sync->paused.store(false);
    env.sync->pause_held.store(false);
    auto dir = data_dir(env);
    if (!dir) return;
    SyncConfig section;
    {
        // The lock spans load and save, so a change by another holder of it is not lost between
        // them; it is released before the event goes out.
        auto lock = lock_config();
        auto loaded = load_config(*dir);
        AppConfig config = loaded ? std::move(loaded->config) : AppConfig{};
        config.sync.last_synced_at = format_rfc3339(clock_of(env).now());
        if (!config.sync.bound_vault_id) config.sync.bound_vault_id = vault_id;
        // After a failed load, config holds only defaults, which feed the event but must not
        // overwrite the file.
        if (loaded) (void)save_config(*dir, config);
        section = config.sync;
    }
    emit_sync_config_changed(env.emit, json::to_string(section));
}

}  // namespace

std::optional<std::string> vault_identity(vault::VaultState& state) {
    return vault::current_vault_id(state);
}

RunningGuard::RunningGuard(std::atomic<bool>& flag) {
    bool expected = false;
    // flag_ stays null when the swap loses, so the destructor of a losing guard does not clear the
    // winner's flag.
    if (flag.compare_exchange_strong(expected, true)) flag_ = &flag;
}

RunningGuard::~RunningGuard() {
    if (flag_ != nullptr) flag_->store(false);
}

Clock& clock_of(const SyncEnv& env) {
    return env.clock != nullptr ? *env.clock : system_clock();
}

Result<std::unique_ptr<SyncProvider>> provider_for(const SyncEnv& env, const SyncTarget& target) {
    return env.build_provider ? env.build_provider(target) : build_provider(target, env.cloud);
}

Status check_bound_vault(const SyncEnv& env) {
    // Without a readable configuration there is no binding to hold the vault back.
    auto dir = data_dir(env);
    if (!dir) return {};
    auto loaded = load_config(*dir);
    if (!loaded) return {};
    const auto& bound = loaded->config.sync.bound_vault_id;
    const auto id = vault_identity(*env.state);
    // Both ids must be known and differ for a refusal; an unbound configuration or a vault without
    // an id passes.
    if (bound && id && *bound != *id)
        return fail(ErrorKind::VaultMismatch, "Sync is set up for a different vault");
    return {};
}

std::expected<SyncReport, PassFailure> start_pass(const SyncEnv& env, const fs::path& root,
                                                  const PassRequest& request) {
    if (auto bound = check_bound_vault(env); !bound)
        return stop(PassStage::Binding, std::move(bound).error());
    RunningGuard running(env.sync->running);
    if (!running.held())
        return stop(PassStage::Running,
                    CoreError{ErrorKind::Conflict, std::string(kAlreadyRunning)});

    auto device = load_or_create_sync_state(root / ".korvane");
    if (!device) return stop(PassStage::Device, std::move(device).error());
    // Built before apply_join runs, so a target that cannot be built leaves no backup behind.
    auto provider = provider_for(env, request.target);
    if (!provider) return stop(PassStage::Provider, std::move(provider).error());
    // Read once before the pass, so the id bound afterwards is the one read here, even if another
    // vault is opened meanwhile.
    const auto vault_id = vault_identity(*env.state);
    const std::string key = target_identity(request.target);
    auto joined = apply_join(env, root, key, request.join);
    if (!joined) return stop(PassStage::Pass, std::move(joined).error());
    if (request.on_started) request.on_started();

    SyncPassOptions options;
    options.vault_root = root;
    // A borrowed pointer: the local provider keeps ownership and outlives both the pass and
    // after_success.
    options.provider = provider->get();
    options.device_id = std::move(*device);
    options.target_key = key;
    if (request.check_vault_identity) options.expected_vault_id = vault_id;
    options.trash = env.trash;
    options.clock = &clock_of(env);
    options.allow_mass_delete = request.allow_mass_delete;
    options.require_join_choice = !*joined;
    options.case_insensitive = notes::vault_case_insensitive.load();
    options.tracker = env.state;
    options.retry = request.retry;
    options.cancel = request.retry.cancel;
    options.send_while_stamping = std::holds_alternative<WebdavTarget>(request.target) ||
                                  std::holds_alternative<LocalFolderTarget>(request.target);
    Runtime local_runtime;
    Runtime& runtime = env.runtime != nullptr ? *env.runtime : local_runtime;
    auto report = run_sync_with_retries(runtime, options);
    if (!report) return stop(PassStage::Pass, std::move(report).error());

    if (request.after_success) request.after_success(**provider);
    record_success(env, vault_id);
    return std::move(*report);
}

}  // namespace korvane::sync
