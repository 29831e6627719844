#include "core/core_commands.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "commands/command_args.hpp"
#include "commands/dispatcher.hpp"
#include "config/config.hpp"
#include "diagnostics/diagnostics.hpp"
#include "history/history.hpp"
#include "index/index.hpp"
#include "notes/commands.hpp"
#include "os/folders.hpp"
#include "os/opener.hpp"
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

void check(std::string_view area, Status status) {
    if (!status) spdlog::error("commands: {}: {}", area, describe_error(status.error()));
}

// Commands written over parsed arguments; the hosts always deliver a JSON object as text.
template <class Result>
CommandHandler over_parsed_args(std::function<Result(const json::Value&)> body) {
    return [body = std::move(body)](const CommandCall& call) -> CommandResult {
        auto args = json::parse(call.args);
        if (!args)
            return std::unexpected(
                CommandFailure{CoreError{ErrorKind::Validation, args.error().text(), 0}});
        auto result = body(*args);
        if (result) return std::move(*result);
        return std::unexpected(to_command_failure(std::move(result).error()));
    };
}

std::mutex g_vault_source_mutex;
std::function<std::optional<std::filesystem::path>()> g_vault_source;

std::optional<std::filesystem::path> open_vault_root() {
    std::function<std::optional<std::filesystem::path>()> source;
    {
        std::lock_guard lock(g_vault_source_mutex);
        source = g_vault_source;
    }
    return source ? source() : vault::current_vault_root(app_vault_state());
}

// A string or null argument; absent counts as null.
std::expected<std::optional<std::string>, CommandFailure> optional_text(const json::Value& args,
                                                                        std::string_view key) {
    auto value = json::read_member<std::optional<std::string>>(args, key);
    if (!value) return std::unexpected(InvalidArgs{std::string(key), value.error().text()});
    return std::move(*value);
}

}  // namespace

vault::VaultState& app_vault_state() {
    static std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    return *state;
}

void set_vault_root_source(std::function<std::optional<std::filesystem::path>()> source) {
    std::lock_guard lock(g_vault_source_mutex);
    g_vault_source = std::move(source);
}

std::string_view sync_target_kind(const AppConfig& config) {
    static constexpr std::string_view kKinds[] = {"localFolder", "webdav", "googleDrive", "dropbox",
                                                  "korvaneCloud"};
    if (!config.sync.target) return "none";
    return kKinds[config.sync.target->index()];
}

namespace {

std::mutex host_facts_mutex;
HostFacts current_host_facts;

HostFacts host_facts() {
    std::lock_guard lock(host_facts_mutex);
    return current_host_facts;
}

}  // namespace

void set_host_facts(HostFacts facts) {
    std::lock_guard lock(host_facts_mutex);
    current_host_facts = std::move(facts);
}

CommandResult diagnostics_gather_command(const CommandCall& call) {
    auto args = json::parse(call.args);
    if (!args)
        return std::unexpected(
            CommandFailure{CoreError{ErrorKind::Validation, args.error().text(), 0}});
    auto ui_language = optional_text(*args, "uiLanguage");
    if (!ui_language) return std::unexpected(ui_language.error());
    auto webview_version = optional_text(*args, "webviewVersion");
    if (!webview_version) return std::unexpected(webview_version.error());

    DiagnosticsInputs inputs;
    const HostFacts facts = host_facts();
    inputs.app_version = facts.app_version;
    inputs.os = facts.os;
    inputs.os_version = os::os_version_text(inputs.os);
    inputs.ui_language = std::move(*ui_language);
    inputs.webview_version = std::move(*webview_version);
    if (facts.webview_version) inputs.host_webview_version = facts.webview_version();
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

    register_config_commands([](std::string_view name, ConfigCommandHandler handler) {
        add_command(name, over_parsed_args<ConfigCommandResult>(std::move(handler)));
    });

    auto host = vault::application_vault_host();
    host->purge_trash = [](const std::filesystem::path& root) {
        std::size_t purged = purge_trash(root, kTrashMaxAge, system_clock());
        if (purged) spdlog::info("trash: purged {} items older than 30 days", purged);
    };
    check("vault", vault::register_vault_commands(state, host));
    check("index", register_index_commands(state));

    auto current_root = [&state] { return vault::current_vault_root(state); };
    auto self_write = [&state](const std::filesystem::path& path) {
        vault::note_self_write(state, path);
    };

    notes::NotesServices services;
    services.current_root = current_root;
    services.self_write = self_write;
    services.history_mover = [&state]() -> std::function<void(std::string_view, std::string_view)> {
        auto app_data = os::app_data_dir();
        auto ids = vault::vault_root_and_id(state);
        if (!app_data || !ids) return {};
        HistoryVault vault{*app_data, ids->first, ids->second};
        return [vault](std::string_view from, std::string_view to) {
            move_history(vault, from, to, system_clock());
        };
    };
    services.trash.move_to_trash = [](const std::filesystem::path& root,
                                      std::string_view rel) -> Status {
        TRY(move_to_trash(root, rel, system_clock()));
        return {};
    };
    services.trash.restore = [](const std::filesystem::path& root, std::string_view rel) {
        return restore_trash_item(root, rel, system_clock());
    };
    notes::register_notes_commands(std::move(services));

    HistoryCommandContext history;
    history.vault_root_and_id = [&state] { return vault::vault_root_and_id(state); };
    history.app_data_dir = [] { return os::app_data_dir(); };
    check("history", register_history_commands(std::move(history)));

    TrashCommandContext trash;
    trash.current_vault_root = current_root;
    trash.note_self_write = self_write;
    check("trash", register_trash_commands(std::move(trash)));

    TaskServices tasks;
    tasks.current_root = current_root;
    tasks.self_write = self_write;
    tasks.task_notes = [index = state.index](const std::filesystem::path& root, bool only_hidden) {
        return index_task_notes(*index, root, only_hidden);
    };
    check("tasks", register_task_commands(std::move(tasks)));

    add_command("diagnostics_gather", diagnostics_gather_command);
}

void add_host_command(std::string_view name, CommandHandler handler) {
    add_command(name, std::move(handler));
}

}  // namespace korvane
