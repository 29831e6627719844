#include "vault/commands.hpp"

#include "base/json/json.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "vault/asset_scope.hpp"
#include "vault/backup.hpp"
#include "vault/create.hpp"
#include "vault/info.hpp"
#include "vault/move.hpp"
#include "vault/open.hpp"

namespace korvane::vault {

namespace {

struct RootArgs {
    std::string root;
};
KORVANE_JSON_RECORD(RootArgs,
                    json::record<RootArgs>("RootArgs", json::field("root", &RootArgs::root)));

struct CreateArgs {
    std::string parent;
    std::string name;
};
KORVANE_JSON_RECORD(CreateArgs, json::record<CreateArgs>("CreateArgs",
                                                         json::field("parent", &CreateArgs::parent),
                                                         json::field("name", &CreateArgs::name)));

struct MoveArgs {
    std::string dest_parent;
};
KORVANE_JSON_RECORD(MoveArgs,
                    json::record<MoveArgs>("MoveArgs",
                                           json::field("destParent", &MoveArgs::dest_parent)));

struct BackupArgs {
    std::string dest_dir;
};
KORVANE_JSON_RECORD(BackupArgs,
                    json::record<BackupArgs>("BackupArgs",
                                             json::field("destDir", &BackupArgs::dest_dir)));

template <class T>
Result<std::string> reply(Result<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else if constexpr (requires { result->has_value(); }) {
        return *result ? to_json(**result) : std::string("null");
    } else {
        return to_json(*result);
    }
}

}  // namespace

std::vector<Command> vault_commands(std::shared_ptr<const VaultHost> host, VaultState& state) {
    VaultState* s = &state;
    // Each answers "no vault" in its own terms (vault_current with null), so none is declared
    // as needing one.
    return {
        command<RootArgs>({.name = "vault_open", .needs_vault = false},
                          [=](const CommandInput<RootArgs>& in) {
                              return reply(vault_open(*host, *s, in.args.root));
                          }),
        command<NoArgs>(
            {.name = "vault_current", .needs_vault = false},
            [=](const CommandInput<NoArgs>&) { return reply(vault_current(*host, *s)); }),
        command<RootArgs>(
            {.name = "vault_probe", .needs_vault = false},
            [](const CommandInput<RootArgs>& in) { return reply(vault_probe(in.args.root)); }),
        command<NoArgs>({.name = "vault_close", .needs_vault = false},
                        [=](const CommandInput<NoArgs>&) { return reply(vault_close(*host, *s)); }),
        command<CreateArgs>({.name = "vault_create", .needs_vault = false},
                            [=](const CommandInput<CreateArgs>& in) {
                                return reply(vault_create(*host, *s, in.args.parent, in.args.name));
                            }),
        command<MoveArgs>({.name = "vault_move", .needs_vault = false},
                          [=](const CommandInput<MoveArgs>& in) {
                              return reply(vault_move(*host, *s, in.args.dest_parent));
                          }),
        command<NoArgs>(
            {.name = "vault_delete", .needs_vault = false},
            [=](const CommandInput<NoArgs>&) { return reply(vault_delete(*host, *s)); }),
        command<BackupArgs>({.name = "vault_backup", .needs_vault = false},
                            [=](const CommandInput<BackupArgs>& in) {
                                return reply(vault_backup(*host, *s, in.args.dest_dir));
                            }),
    };
}

VaultServices vault_services(VaultState& state) {
    VaultServices services;
    services.current_root = [&state] { return current_vault_root(state); };
    services.current_identity = [&state] { return vault_root_and_id(state); };
    services.self_write = [&state](const fs::path& path) { note_self_write(state, path); };
    return services;
}

std::shared_ptr<VaultHost> application_vault_host() {
    auto host = std::make_shared<VaultHost>();
    host->emit = [](std::string_view name, std::string_view payload) {
        return emit(name, payload);
    };
    host->allow_asset_directory = [](const fs::path& folder) {
        return vault::add_asset_scope(folder);
    };
    use_app_config(*host);
    return host;
}

}  // namespace korvane::vault
