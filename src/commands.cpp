#include "commands.hpp"

#include <spdlog/spdlog.h>

#include "config.hpp"
#include "dispatcher.hpp"
#include "json.hpp"

namespace korvane {
namespace {

void add_command(std::string_view name, CommandHandler handler) {
    if (auto added = register_command(name, std::move(handler)); !added)
        spdlog::error("commands: {}", describe_error(added.error()));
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

void register_core_commands() {
    register_config_commands([](std::string_view name, ConfigCommandHandler handler) {
        add_command(name, over_parsed_args<ConfigCommandResult>(std::move(handler)));
    });
}

}  // namespace korvane
