/*
 * Wires the application together: it builds the process-wide states, fills each module's
 * environment with callbacks and registers the resulting commands. compose_core takes the host's
 * facilities apart, hands them to the modules that use them, and lets those modules share one
 * vault state, one sync state and one cloud session. start_sync_scheduler runs background sync on
 * a thread of its own over the same states, and add_host_commands adds commands that need no
 * vault. A refused registration is logged and the remaining steps still run.
 */
#include "core/compose.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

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

void add_command(std::string_view name, CommandHandler handler) {
    if (auto added = register_command(name, std::move(handler)); !added)
        spdlog::error("commands: {}", describe_error(added.error()));
}

// `area` only labels the log line. The failed status goes no further, so the areas after it are
// still registered.
void check(std::string_view area, Status status) {
    if (!status) spdlog::error("commands: {}: {}", area, describe_error(status.error()));
}

// Drops the result of emit, so code that sends events through this callback can't react to one
// that failed.
void emit_ignoring_failure(std::string_view name, std::string_view payload) {
    (void)emit(name, payload);
}

// Adapts the trash move to the callback that notes and sync share: TRY passes a failure up, and
// success becomes an empty Status with no detail of the move.
Status move_note_to_trash(const std::filesystem::path& root, std::string_view rel) {
    TRY(move_to_trash(root, rel, system_clock()));
    return {};
}

// The background scheduler's thread, stopped and joined when the process ends.
struct SchedulerThread {
    CancelToken stop;
    std::thread thread;
    ~SchedulerThread() {
        // Cancel comes before join, or the join would wait on a loop that was never told to stop.
        // The joinable test covers a thread that never started, on which join would throw.
        stop.cancel();
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

cloud::ManagedSession& app_cloud_session() {
    // The store is declared first because the session is built over it. Statics are destroyed in
    // reverse order, so the store also outlives the session.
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
    return [cloud_target](const KorvaneCloudTarget& target) {
        return sync::build_cloud_provider(cloud_target, target);
    };
}

}  // namespace

namespace {

// The one vault state of the process.
vault::VaultState& app_vault_state() {
    static std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    return *state;
}

// Sync's state of the one open vault, shared by the sync commands, the scheduler and the vault
// commands that refuse to run during a pass.
const std::shared_ptr<sync::SyncState>& app_sync_state() {
    static const auto state = std::make_shared<sync::SyncState>();
    return state;
}

}  // namespace

// Each member of `host_services` is moved out where it is used, so a new step must not read one
// after its move. The lambdas that capture `state` by reference outlive this call, which works
// because it names a static and not a local.
void compose_core(HostServices host_services) {
    set_command_spawner(std::move(host_services.spawn));
    vault::VaultState& state = app_vault_state();

    auto host = vault::application_vault_host();
    host->purge_trash = [](const std::filesystem::path& root) {
        std::size_t purged = purge_trash(root, kTrashMaxAge, system_clock());
        if (purged) spdlog::info("trash: purged {} items older than 30 days", purged);
    };
    host->sync_in_progress = [sync = app_sync_state()] { return sync->running.load(); };
    auto services = std::make_shared<VaultServices>(vault::vault_services(state));
    check("config", register_commands(services, config_commands(std::move(host_services.desktop))));
    check("vault", register_commands(services, vault::vault_commands(host, state)));
    const IndexHandle index = new_index_state(state);
    check("index", register_commands(services, index_commands(index)));

    notes::NotesServices notes;
    // Each call makes a mover tied to the vault open at that moment, and the mover keeps its own
    // copy of root and id if another vault is opened later. Without an app data folder or an open
    // vault the result is an empty function, so test it before calling.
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
    // Copied here because `notes` is moved away when the notes commands are registered below.
    sync_env->trash = notes.trash;
    std::function<Status(const std::string&)> open_browser;
    // With no opener from the host, `open_browser` stays empty. Wrapping an empty opener would
    // make it look set to the modules that receive it.
    if (host_services.open_browser)
        open_browser = [opener = std::move(host_services.open_browser)](const std::string& url) {
            return os::open_in_browser(url, opener);
        };
    sync_env->open_browser = open_browser;
    check("notes", register_commands(services, notes::notes_commands(std::move(notes))));
    check("sync", register_commands(services, sync::sync_commands(sync_env)));

    check("history",
          register_commands(services, history_commands([] { return os::app_data_dir(); })));
    check("trash", register_commands(services, trash_commands()));
    check("tasks",
          register_commands(
              services, task_commands([index](const std::filesystem::path& root, bool only_hidden) {
                  return index_task_notes(*index, root, only_hidden);
              })));

    // Password key derivation is memory-hard: it gets threads of its own, off the command tasks.
    static Runtime key_derivation;
    auto cloud_env = std::make_shared<cloud::CloudEnv>();
    // The session and the runtime are passed as raw pointers; both are statics, so they outlive
    // this call and the commands can go on using them.
    cloud_env->session = &app_cloud_session();
    cloud_env->runtime = &key_derivation;
    cloud_env->app_data_dir = []() -> std::optional<std::filesystem::path> {
        auto dir = os::app_data_dir();
        return dir ? std::optional(*dir) : std::nullopt;
    };
    cloud_env->save_dialog = std::move(host_services.save_dialog);
    cloud_env->open_url = std::move(open_browser);
    check("cloud", register_commands(services, cloud::cloud_account_commands(cloud_env)));

    DiagnosticsEnv diagnostics{std::move(host_services.facts),
                               [&state] { return vault::current_vault_root(state); }};
    // The handler owns its DiagnosticsEnv. The vault root in it is a callback, so each lookup sees
    // the vault open at that time and not the one open at startup.
    add_command("diagnostics_gather",
                [diagnostics = std::move(diagnostics)](const CommandCall& call) {
                    return diagnostics_gather_command(diagnostics, call);
                });
}

void start_sync_scheduler() {
    // Fetched before `running` is declared so that the vault state is constructed first and
    // destroyed last: the thread is joined while the state still exists.
    vault::VaultState& state = app_vault_state();
    static SchedulerThread running;
    static std::once_flag once;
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
        // The retry settings and the run loop both take the token that the destructor cancels; the
        // join at exit depends on that cancel reaching their copies.
        env.retry.cancel = running.stop;
        running.thread = std::thread([env = std::move(env), stop = running.stop]() mutable {
            sync::SyncScheduler(std::move(env)).run(stop);
        });
    });
}

void add_host_commands(std::vector<Command> commands) {
    // The host's commands take nothing from the open vault.
    check("host", register_commands(std::make_shared<VaultServices>(), std::move(commands)));
}

}  // namespace korvane
