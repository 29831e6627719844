// The one way to declare a command: its name, the record its JSON arguments are read into,
// whether it needs the open vault and whether its body runs on the blocking pool.
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "commands/dispatcher.hpp"

namespace korvane {

// What every module's commands take from the running application.
struct VaultServices {
    // The open vault's root, copied under the vault state's lock; none without a vault.
    std::function<std::optional<std::filesystem::path>()> current_root;
    // (vault identifier, vault root as text) of the open vault; none without a vault.
    std::function<std::optional<std::pair<std::string, std::string>>()> current_identity;
    // Tells the file watcher that the application itself put this path in place.
    std::function<void(const std::filesystem::path&)> self_write;
    Runtime* runtime = nullptr;  // runs blocking bodies on its pool; inline when null
    Clock* clock = nullptr;      // the system clock when null

    std::optional<std::filesystem::path> root() const {
        return current_root ? current_root() : std::nullopt;
    }
    Clock& clock_or_system() const { return clock != nullptr ? *clock : system_clock(); }
    void record_write(const std::filesystem::path& path) const {
        if (self_write) self_write(path);
    }
};

// The arguments of a command that takes none (any members sent are ignored).
struct NoArgs {};
KORVANE_JSON_RECORD(NoArgs, json::record<NoArgs>("NoArgs"));

struct CommandSpec {
    std::string_view name;
    // Without an open vault the call fails with `NoVault` before its body runs.
    bool needs_vault = true;
    // The body does file or network work and runs on the blocking pool.
    bool blocking = false;
    // A missing or null member is worded as the JSON reader words it ("missing field `k`", the
    // null read as a value) instead of the shell's "missing required key"; the configuration
    // commands have always answered that way.
    bool reader_wording = false;
};

// What a body receives. `root` is set whenever the command needs the vault.
template <class Args>
struct CommandInput {
    const Args& args;
    const CommandCall& call;
    const VaultServices& services;
    std::optional<std::filesystem::path> root;

    const std::filesystem::path& vault_root() const { return *root; }
};

// A declared command, ready to run against the application's services.
struct Command {
    CommandSpec spec;
    std::function<CommandResult(const VaultServices&, const CommandCall&)> run;
};

// Reads the call's JSON arguments ("{}" when the call sent none) into `Args` member by member,
// so that a missing or mistyped member names its own key. Text that is not a JSON object is
// refused under the key "args".
template <class Args>
std::expected<Args, CommandFailure> read_call_args(const CommandCall& call,
                                                   bool reader_wording = false) {
    // Document order keeps repeated keys, so a key sent twice is refused as the reader would.
    auto value = json::parse(call.args.empty() ? std::string_view("{}") : call.args,
                             json::KeyOrder::document);
    if (!value) return std::unexpected(CommandFailure{InvalidArgs{"args", value.error().text()}});
    const json::Object* members = value->get<json::Object>();
    if (members == nullptr)
        return std::unexpected(
            CommandFailure{InvalidArgs{"args", json::invalid_type(*value, "a map")}});
    Args out{};
    std::optional<CommandFailure> failure;
    constexpr auto desc = json_describe(json::Tag<Args>{});
    std::apply(
        [&](const auto&... field) {
            auto read_one = [&](const auto& f) {
                if (failure) return;
                if (std::ranges::count(*members, f.key, &json::Member::first) > 1) {
                    failure = InvalidArgs{std::string(f.key), json::duplicate_field(f.key)};
                    return;
                }
                using M = std::remove_reference_t<decltype(out.*(f.member))>;
                const bool keep_default = desc.all_defaulted || (f.flags & json::defaulted);
                const json::Value* member = value->find(f.key);
                if (keep_default && member == nullptr) return;
                // As the shell words it, a null counts as missing for a value that is required.
                if (!reader_wording && !json::detail::IsOptional<M>::value && !keep_default &&
                    (member == nullptr || member->is_null())) {
                    failure = InvalidArgs{
                        std::string(f.key),
                        "command " + call.name + " missing required key " + std::string(f.key)};
                    return;
                }
                auto read = json::read_member<M>(*value, f.key);
                if (!read) {
                    failure = InvalidArgs{std::string(f.key), std::move(read).error().message};
                    return;
                }
                out.*(f.member) = std::move(*read);
                if (f.after_read) f.after_read(out.*(f.member));
            };
            (read_one(field), ...);
        },
        desc.fields);
    if (failure) return std::unexpected(std::move(*failure));
    // The parsed form keeps the last of keys repeated inside a member; the strict reader over
    // the text refuses them.
    if (auto strict = json::read_text<Args>(call.args.empty() ? std::string_view("{}") : call.args);
        !strict)
        return std::unexpected(CommandFailure{InvalidArgs{"args", strict.error().text()}});
    return out;
}

inline CommandResult to_command_result(CommandResult result) {
    return result;
}
inline CommandResult to_command_result(Result<std::string> result) {
    if (!result) return std::unexpected(CommandFailure{std::move(result).error()});
    return std::move(*result);
}

// Declares a command whose body takes `const CommandInput<Args>&` and answers its reply JSON
// (`Result<std::string>` or `CommandResult`). Arguments are read first, then the vault is
// asked for, then the body runs.
template <class Args, class Body>
Command command(CommandSpec spec, Body body) {
    return Command{
        spec,
        [spec, body = std::move(body)](const VaultServices& services,
                                       const CommandCall& call) -> CommandResult {
            auto args = read_call_args<Args>(call, spec.reader_wording);
            if (!args) return std::unexpected(std::move(args).error());
            std::optional<std::filesystem::path> root = services.root();
            if (spec.needs_vault && !root)
                return std::unexpected(CommandFailure{CoreError{ErrorKind::NoVault, {}, 0}});
            const CommandInput<Args> input{*args, call, services, std::move(root)};
            auto run = [&]() -> CommandResult { return to_command_result(body(input)); };
            if (!spec.blocking || services.runtime == nullptr) return run();
            auto done = services.runtime->spawn_blocking(run).wait();
            if (!done) return std::unexpected(CommandFailure{std::move(done).error()});
            return std::move(*done);
        }};
}

// Registers every command with the dispatcher, each bound to the same services.
Status register_commands(std::shared_ptr<const VaultServices> services,
                         std::vector<Command> commands);

// Runs the command `name` of `commands` on its own, as the dispatcher would.
CommandResult run_command(std::span<const Command> commands, std::string_view name,
                          const VaultServices& services, const CommandCall& call);

}  // namespace korvane
