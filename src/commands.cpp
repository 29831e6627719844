#include "commands.hpp"

#include <spdlog/spdlog.h>

#include "config.hpp"
#include "dispatcher.hpp"
#include "history.hpp"
#include "index.hpp"
#include "json.hpp"
#include "notes/commands.hpp"
#include "platform/folders.hpp"
#include "runtime.hpp"
#include "trash.hpp"
#include "vault/commands.hpp"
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
        return std::unexpected(std::visit(
            [](auto&& failure) -> CommandFailure {
                using F = std::decay_t<decltype(failure)>;
                if constexpr (std::is_same_v<F, CoreError>)
                    return failure;
                else
                    return InvalidArgs{failure.key, failure.reason};
            },
            std::move(result).error()));
    };
}

}  // namespace

vault::VaultState& app_vault_state() {
    static std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    return *state;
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
        auto app_data = platform::app_data_dir();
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
    history.app_data_dir = [] { return platform::app_data_dir(); };
    check("history", register_history_commands(std::move(history)));

    TrashCommandContext trash;
    trash.current_vault_root = current_root;
    trash.note_self_write = self_write;
    check("trash", register_trash_commands(std::move(trash)));
}

}  // namespace korvane
