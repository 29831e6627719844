/*
 * Puts declared commands to use in two ways: register_commands hands them to the dispatcher, and
 * run_command finds one by name and runs it directly.
 */
#include "commands/command.hpp"

namespace korvane {

Status register_commands(std::shared_ptr<const VaultServices> services,
                         std::vector<Command> commands) {
    for (Command& command : commands) {
        // Each handler shares ownership of the services, keeping them alive while it is
        // registered. The first refused name ends the loop, and earlier registrations remain.
        TRY(register_command(command.spec.name,
                             [services, run = std::move(command.run)](const CommandCall& call) {
                                 return run(*services, call);
                             }));
    }
    return {};
}

CommandResult run_command(std::span<const Command> commands, std::string_view name,
                          const VaultServices& services, const CommandCall& call) {
    for (const Command& command : commands)
        if (command.spec.name == name) return command.run(services, call);
    return std::unexpected(
        CommandFailure{CoreError{ErrorKind::Io, "no such command: " + std::string(name), 0}});
}

}  // namespace korvane
