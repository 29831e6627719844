/*
 * Registers the core's commands and starts background sync, with the host's own facilities plugged
 * in through setters. The save dialog, the vault root source and the host facts each sit in a
 * global behind a mutex; commands copy the value under the lock at each call, so a host may set or
 * replace it after registration. register_core_commands builds the modules' environments over one
 * shared vault state, sync state and cloud session. start_sync_scheduler runs its thread over the
 * same three, and diagnostics_gather_command collects a report from the globals, the configuration
 * and the vault.
 */
#include "core/core_commands.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/credentials.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "config/config.hpp"
#include "diagnostics/diagnostics.hpp"
#include "history/history.hpp"
#include "index/index.hpp"
#include "notes/commands.hpp"
#include "os/folders.hpp"
#include "os/opener.hpp"
#include "sync/commands.hpp"
#include "sync/providers/cloud/cloud_provider.hpp"
#include "sync/scheduler.hpp"
#include "tasks/tasks.hpp"
#include "trash/trash.hpp"
#include "vault/commands.hpp"
#include "vault/open.hpp"
#include "vault/state.hpp"

namespace korvane {
namespace {

// A refused name is logged and not returned, so registration goes on with the next command.
void add_command(std::string_view name, CommandHandler handler) {
    if (auto added = register_command(name, std::move(handler)); !added)
        spdlog::error("commands: {}", describe_error(added.error()));
}

void check(std::string_view area, Status status) {
    if (!status) spdlog::error("commands: {}: {}", area, describe_error(status.error()));
}

// Serves as the event callback of both the sync commands and the scheduler; neither learns whether
// an event was delivered.
void emit_ignoring_failure(std::string_view name, std::string_view payload) {
    (void)emit(name, payload);
}

Status move_note_to_trash(const std::filesystem::path& root, std::string_view rel) {
    TRY(move_to_trash(root, rel, system_clock()));
    return {};
}

// The background scheduler's thread, stopped and joined when the process ends.
struct SchedulerThread {
    CancelToken stop;
    std::thread thread;
    // The thread must be finished before its member is destroyed, since destroying a joinable
    // std::thread ends the process. Cancelling first lets the run loop return; a thread that never
    // started is skipped.
    ~SchedulerThread() {
        stop.cancel();
        if (thread.joinable()) thread.join();
    }
};

std::mutex g_save_dialog_mutex;
cloud::SaveDialog g_save_dialog;

// The dialog of whichever host runs; it waits for the user on the calling task.
Result<std::optional<std::filesystem::path>> host_save_dialog(
    const cloud::SaveDialogRequest& request) {
    // The function is copied under the lock and called outside it. The dialog can stay open as
    // long as the user likes, and holding the mutex meanwhile would block set_host_save_dialog.
    cloud::SaveDialog dialog;
    {
        std::lock_guard lock(g_save_dialog_mutex);
        dialog = g_save_dialog;
    }
    if (!dialog) return fail(ErrorKind::Io, "This window has no save dialog.");
    return dialog(request);
}

std::mutex g_vault_source_mutex;
std::function<std::optional<std::filesystem::path>()> g_vault_source;

// A source set by the host replaces the core's vault state completely: if it answers with no root,
// the result is no root, with no second look at the state.
std::optional<std::filesystem::path> open_vault_root() {
    std::function<std::optional<std::filesystem::path>()> source;
    {
        std::lock_guard lock(g_vault_source_mutex);
        source = g_vault_source;
    }
    return source ? source() : vault::current_vault_root(app_vault_state());
}

}  // namespace

cloud::ManagedSession& app_cloud_session() {
    // Both statics are made on the first call. The session is built over the store, so the store
    // must come first and is destroyed after it.
    static cloud::SystemCredentialStore store;
    static cloud::ManagedSession session{{}, cloud::cloud_session_new(store)};
    return session;
}

namespace {

// Korvane Cloud sync targets share the session's credential store and its token renewal, never
// its lock; both are fixed when the session is made.
sync::CloudProviderFactory app_cloud_providers() {
    sync::CloudTargetEnv cloud_target;
    cloud_target.store = app_cloud_session().session.store;
    cloud_target.renewal = app_cloud_session().session.renewal;
    // The captured environment is a copy, so building a provider later doesn't go back to the
    // session object.
    return [cloud_target](const KorvaneCloudTarget& target) {
        return sync::build_cloud_provider(cloud_target, target);
    };
}

}  // namespace

vault::VaultState& app_vault_state() {
    // The pointer is dereferenced on each call without a test, so new_vault_state has to return a
    // non-null one.
    static std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    return *state;
}

namespace {

// Sync's state of the one open vault, shared by the sync commands, the scheduler and the vault
// commands that refuse to run during a pass.
const std::shared_ptr<sync::SyncState>& app_sync_state() {
    static const auto state = std::make_shared<sync::SyncState>();
    return state;
}

}  // namespace

// Takes effect from the next dialog request; one already running keeps the function it copied. An
// empty function makes later requests fail with the Io error.
void set_host_save_dialog(cloud::SaveDialog dialog) {
    std::lock_guard lock(g_save_dialog_mutex);
    g_save_dialog = std::move(dialog);
}

void set_vault_root_source(std::function<std::optional<std::filesystem::path>()> source) {
    std::lock_guard lock(g_vault_source_mutex);
    g_vault_source = std::move(source);
}

// Gives "none" when no target is configured, otherwise the target's JSON tag: a WebdavTarget is
// alternative 1 and gives "webdav". The inner call picks the overload for SyncTarget, so this
// doesn't recurse.
std::string_view sync_target_kind(const AppConfig& config) {
    if (!config.sync.target) return "none";
    return sync_target_kind(*config.sync.target);
}

namespace {

std::mutex host_facts_mutex;
HostFacts current_host_facts;

// Returns a copy, so the caller can read the facts and call their functions without holding the
// lock.
HostFacts host_facts() {
    std::lock_guard lock(host_facts_mutex);
    return current_host_facts;
}

}  // namespace

void set_host_facts(HostFacts facts) {
    std::lock_guard lock(host_facts_mutex);
    current_host_facts = std::move(facts);
}

namespace {

struct DiagnosticsArgs {
    std::optional<std::string> ui_language;
    std::optional<std::string> webview_version;
};
// The JSON keys are spelled out apart from the member names, so renaming a member leaves what
// callers must send unchanged.
KORVANE_JSON_RECORD(DiagnosticsArgs,
                    json::record<DiagnosticsArgs>(
                        "DiagnosticsArgs", json::field("uiLanguage", &DiagnosticsArgs::ui_language),
                        json::field("webviewVersion", &DiagnosticsArgs::webview_version)));

}  // namespace

// Only unreadable arguments end the command early. A missing configuration, vault or entry count
// leaves its part of the inputs at the default, and the report is still made.
CommandResult diagnostics_gather_command(const CommandCall& call) {
    auto args = read_call_args<DiagnosticsArgs>(call);
    if (!args) return std::unexpected(std::move(args).error());
    auto ui_language = std::move(args->ui_language);
    auto webview_version = std::move(args->webview_version);

    DiagnosticsInputs inputs;
    // One snapshot serves the whole report, so its fields can't mix facts from before and after a
    // set_host_facts call.
    const HostFacts facts = host_facts();
    inputs.app_version = facts.app_version;
    inputs.os = facts.os;
    // Reads `inputs.os`, so that must be filled in first.
    inputs.os_version = os::os_version_text(inputs.os);
    inputs.ui_language = std::move(ui_language);
    inputs.webview_version = std::move(webview_version);
    if (facts.webview_version) inputs.host_webview_version = facts.webview_version();
    // Stays at its defaults when the folder or the file can't be read; with no target set, the
    // report then shows the sync kind as "none".
    AppConfig config;
    if (auto dir = os::app_data_dir())
        if (auto loaded = load_config(*dir)) config = std::move(loaded->config);
    inputs.sync_target_kind = std::string(sync_target_kind(config));
    inputs.vault_root = open_vault_root();
    if (inputs.vault_root) {
        if (auto counts = vault::count_vault_entries(*inputs.vault_root)) {
            inputs.note_count = counts->note_count;
            inputs.folder_count = counts->folder_count;
        }
    }
    inputs.logs_dir = current_logs_dir();
    return diagnostics_report_json(diagnostics_gather(inputs));
}

void register_core_commands() {
    vault::VaultState& state = app_vault_state();

    auto host = vault::application_vault_host();
    host->purge_trash = [](const std::filesystem::path& root) {
        std::size_t purged = purge_trash(root, kTrashMaxAge, system_clock());
        if (purged) spdlog::info("trash: purged {} items older than 30 days", purged);
    };
    // The lambda shares ownership of the sync state and reads the flag at each call, so the vault
    // commands see whether a pass is running at that moment.
    host->sync_in_progress = [sync = app_sync_state()] { return sync->running.load(); };
    auto services = std::make_shared<VaultServices>(vault::vault_services(state));
    check("config", register_commands(services, config_commands()));
    check("vault", register_commands(services, vault::vault_commands(host, state)));
    // Keep this ahead of the tasks registration, which copies `state.index`: the copy wouldn't
    // follow a handle put in place later.
    check("index", register_commands(services, index_commands(install_index(state))));

    notes::NotesServices notes;
    // This is a factory and not the mover itself. It looks up the open vault at each call and
    // returns a function bound to it, or an empty one when the vault or the app data folder is
    // unavailable.
    notes.history_mover = [&state]() -> std::function<void(std::string_view, std::string_view)> {
        auto app_data = os::app_data_dir();
        auto ids = vault::vault_root_and_id(state);
        if (!app_data || !ids) return {};
        HistoryVault vault{*app_data, ids->first, ids->second};
        return [vault](std::string_view from, std::string_view to) {
            move_history(vault, from, to, system_clock());
        };
    };
    notes.trash.move_to_trash = move_note_to_trash;
    notes.trash.restore = [](const std::filesystem::path& root, std::string_view rel) {
        return restore_trash_item(root, rel, system_clock());
    };
    auto sync_env = std::make_shared<sync::SyncEnv>();
    sync_env->state = &state;
    sync_env->sync = app_sync_state();
    sync_env->cloud = app_cloud_providers();
    sync_env->app_data_dir = [] { return os::app_data_dir(); };
    sync_env->emit = emit_ignoring_failure;
    // Has to precede the next line, which moves `notes` and its trash callbacks away.
    sync_env->trash = notes.trash;
    check("notes", register_commands(services, notes::notes_commands(std::move(notes))));
    check("sync", register_commands(services, sync::sync_commands(sync_env)));

    check("history",
          register_commands(services, history_commands([] { return os::app_data_dir(); })));
    check("trash", register_commands(services, trash_commands()));
    check("tasks", register_commands(services, task_commands([index = state.index](
                                                                 const std::filesystem::path& root,
                                                                 bool only_hidden) {
                                         return index_task_notes(*index, root, only_hidden);
                                     })));

    // Password key derivation is memory-hard: it gets threads of its own, off the command tasks.
    static Runtime key_derivation;
    auto cloud_env = std::make_shared<cloud::CloudEnv>();
    cloud_env->session = &app_cloud_session();
    cloud_env->runtime = &key_derivation;
    // Turns a failed lookup into nullopt; the reason for the failure is not passed on.
    cloud_env->app_data_dir = []() -> std::optional<std::filesystem::path> {
        auto dir = os::app_data_dir();
        return dir ? std::optional(*dir) : std::nullopt;
    };
    // Always set, even before a host supplies a dialog: the lookup happens when a command asks for
    // one.
    cloud_env->save_dialog = host_save_dialog;
    check("cloud", register_commands(services, cloud::cloud_account_commands(cloud_env)));

    add_command("diagnostics_gather", diagnostics_gather_command);
}

void start_sync_scheduler() {
    vault::VaultState& state = app_vault_state();
    static SchedulerThread running;
    static std::once_flag once;
    // Later calls do nothing. If starting the thread throws, the flag stays unset and the next
    // call tries again.
    std::call_once(once, [&state] {
        sync::SchedulerEnv env;
        env.state = &state;
        env.sync = app_sync_state();
        env.cloud = app_cloud_providers();
        env.app_data_dir = [] { return os::app_data_dir(); };
        env.emit = emit_ignoring_failure;
        env.trash.move_to_trash = move_note_to_trash;
        env.purge_trash = [](const std::filesystem::path& root) {
            std::size_t purged = purge_trash(root, kTrashMaxAge, system_clock());
            if (purged) spdlog::info("trash: purged {} items older than 30 days", purged);
        };
        env.retry.cancel = running.stop;
        // The lambda is mutable so that `env` can be moved on into the scheduler; in a const
        // lambda the move would yield a const value.
        running.thread = std::thread([env = std::move(env), stop = running.stop]() mutable {
            sync::SyncScheduler(std::move(env)).run(stop);
        });
    });
}

// Opens the file-local helper to the host; a refused name shows up only in the log, not to the
// caller.
void add_host_command(std::string_view name, CommandHandler handler) {
    add_command(name, std::move(handler));
}

}  // namespace korvane
