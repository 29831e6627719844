/*
 * Turns the vault operations into dispatcher commands that take JSON text and return JSON text. A
 * table entry reads its declared keys through `text_args`, calls the vault function on the shared
 * host and state, and hands the outcome to `reply` for encoding. Registration wraps each entry
 * once more, so that a `CoreError` or an `ArgError` becomes the dispatcher's own failure type. The
 * commands share ownership of the host but hold only a pointer to the state, so the state must
 * outlive them.
 */
#include "vault/commands.hpp"

#include "commands/command_args.hpp"
#include "commands/dispatcher.hpp"
#include "base/json/json.hpp"
#include "vault/asset_scope.hpp"
#include "commands/events.hpp"
#include "vault/backup.hpp"
#include "vault/create.hpp"
#include "vault/info.hpp"
#include "vault/move.hpp"
#include "vault/open.hpp"

namespace korvane::vault {

namespace {

using Failure = std::variant<CoreError, ArgError>;

// Reads the text arguments a command declares, in order.
std::expected<std::vector<std::string>, ArgError> text_args(
    std::string_view cmd, std::string_view args_json,
    std::initializer_list<std::string_view> keys) {
    // Parsed once, but the outcome is checked inside the loop because an `ArgError` needs a key to
    // name: broken JSON is reported against the first declared key.
    auto parsed = json::parse(args_json);
    std::vector<std::string> out;
    for (std::string_view key : keys) {
        if (!parsed) return std::unexpected(ArgError{std::string(key), parsed.error().text()});
        const json::Value* v = parsed->find(key);
        // An explicit null counts as a missing key, while an empty string passes and reaches the
        // vault function.
        if (v == nullptr || v->is_null())
            return std::unexpected(ArgError{
                std::string(key),
                "command " + std::string(cmd) + " missing required key " + std::string(key)});
        const std::string* s = v->get<std::string>();
        if (s == nullptr)
            return std::unexpected(ArgError{std::string(key), json::invalid_type(*v, "a string")});
        out.push_back(*s);
    }
    return out;
}

// Encodes by the shape of `T`: nothing to return gives "null", an optional gives its value or
// "null", and anything else goes straight to `to_json`.
template <class T>
VaultCommandResult reply(Result<T> result) {
    if (!result) return std::unexpected(Failure{std::move(result.error())});
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else if constexpr (requires { result->has_value(); }) {
        return *result ? to_json(**result) : std::string("null");
    } else {
        return to_json(*result);
    }
}

}  // namespace

std::vector<VaultCommand> vault_commands(std::shared_ptr<const VaultHost> host, VaultState& state) {
    // The lambdas below capture with `[=]`. Naming `state` in them would copy the whole
    // VaultState, so they copy this pointer and all work on the one object.
    VaultState* s = &state;
    // Runs `body` only when every key was read, so `v` holds one text per key in the declared
    // order and the fixed indexes below stay in range.
    auto with_args = [](std::string_view cmd, std::initializer_list<std::string_view> keys,
                        std::string_view args, auto body) -> VaultCommandResult {
        auto values = text_args(cmd, args, keys);
        if (!values) return std::unexpected(Failure{std::move(values.error())});
        return body(*values);
    };
    return {
        {"vault_open",
         [=](std::string_view a) {
             return with_args("vault_open", {"root"}, a,
                              [&](const auto& v) { return reply(vault_open(*host, *s, v[0])); });
         }},
        {"vault_current", [=](std::string_view) { return reply(vault_current(*host, *s)); }},
        {"vault_probe",
         [=](std::string_view a) {
             return with_args("vault_probe", {"root"}, a,
                              [&](const auto& v) { return reply(vault_probe(v[0])); });
         }},
        {"vault_close", [=](std::string_view) { return reply(vault_close(*host, *s)); }},
        {"vault_create",
         [=](std::string_view a) {
             // The order of the keys decides the indexes: `parent` is v[0] and `name` is v[1].
             return with_args("vault_create", {"parent", "name"}, a, [&](const auto& v) {
                 return reply(vault_create(*host, *s, v[0], v[1]));
             });
         }},
        {"vault_move",
         [=](std::string_view a) {
             return with_args("vault_move", {"destParent"}, a,
                              [&](const auto& v) { return reply(vault_move(*host, *s, v[0])); });
         }},
        {"vault_delete", [=](std::string_view) { return reply(vault_delete(*host, *s)); }},
        {"vault_backup",
         [=](std::string_view a) {
             // The key has to be present even for the default folder: {"destDir": ""} gets
             // through, {} fails as a missing key.
             return with_args("vault_backup", {"destDir"}, a,
                              [&](const auto& v) { return reply(vault_backup(*host, *s, v[0])); });
         }},
    };
}

std::shared_ptr<VaultHost> application_vault_host() {
    auto host = std::make_shared<VaultHost>();
    host->emit = [](std::string_view name, std::string_view payload) {
        return emit(name, payload);
    };
    host->allow_asset_directory = [](const fs::path& folder) {
        return vault::add_asset_scope(folder);
    };
    // The host is returned non-const, so a caller can still set further hooks before sharing it as
    // const with the commands.
    use_app_config(*host);
    return host;
}

Status register_vault_commands(VaultState& state, std::shared_ptr<const VaultHost> host) {
    for (VaultCommand& command : vault_commands(std::move(host), state)) {
        // The first registration that fails ends the loop with its error; commands registered
        // before it stay in place.
        TRY(register_command(
            command.name, [run = std::move(command.run)](const CommandCall& call) -> CommandResult {
                auto result = run(call.args);
                if (result) return std::move(*result);
                return std::unexpected(to_command_failure(std::move(result).error()));
            }));
    }
    return {};
}

}  // namespace korvane::vault
