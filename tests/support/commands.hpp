// Runs one declared command the way the dispatcher does, for tests of a module's commands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command.hpp"

namespace korvane::testing {

inline CommandResult run(std::span<const Command> commands, std::string_view name,
                         const VaultServices& services, std::string args = "{}",
                         std::string body = {}) {
    return run_command(commands, name, services,
                       CommandCall{std::string(name), std::move(args), std::move(body), {}});
}

// The core error of a failed command; `Io` "not a core error" for an argument failure.
inline CoreError core_error(const CommandResult& result) {
    if (result) return CoreError{ErrorKind::Io, "the command succeeded", 0};
    if (const auto* core = std::get_if<CoreError>(&result.error())) return *core;
    return CoreError{ErrorKind::Io, "not a core error", 0};
}

inline bool is_invalid_args(const CommandResult& result) {
    return !result && std::holds_alternative<InvalidArgs>(result.error());
}

}  // namespace korvane::testing
