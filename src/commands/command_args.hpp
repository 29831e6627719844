#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "commands/dispatcher.hpp"
#include "base/json/json.hpp"

namespace korvane {

// A record of arguments from the call's JSON ("{}" when the call sent none); a missing or
// mistyped field refuses the call before the command's body runs.
template <class Args>
std::expected<Args, CommandFailure> read_call_args(const CommandCall& call) {
    auto args = json::read_text<Args>(call.args.empty() ? std::string_view("{}") : call.args);
    if (!args) return std::unexpected(CommandFailure{InvalidArgs{"args", args.error().message}});
    return std::move(*args);
}

inline CommandResult to_command_result(Result<std::string> result) {
    if (!result) return std::unexpected(CommandFailure{std::move(result).error()});
    return std::move(*result);
}

// A module's own failure (a core error, or an argument error with a key and a reason) as the
// dispatcher's failure.
template <class ArgFailure>
CommandFailure to_command_failure(std::variant<CoreError, ArgFailure> failure) {
    if (auto* core = std::get_if<CoreError>(&failure)) return std::move(*core);
    auto& arg = std::get<ArgFailure>(failure);
    return InvalidArgs{std::move(arg.key), std::move(arg.reason)};
}

}  // namespace korvane
