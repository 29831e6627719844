// The command dispatcher: the one entry point for the page's calls of the core's own commands.
// Subsystems register their commands by name; the four inline commands answer on the calling
// thread and every other command runs as a task.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace korvane {

// One call as a host delivers it.
struct CommandCall {
    std::string name;
    std::string args;  // the JSON arguments as text ("{}" when the page sent none)
    std::string body;  // the raw body, for commands registered with a raw handler
    std::vector<std::pair<std::string, std::string>> headers;

    // A header by name, compared without regard to case; a value is text only when each byte is
    // visible ASCII or a tab.
    std::optional<std::string_view> header(std::string_view name) const;
};

// An argument that could not be read: the call fails before the command's body runs.
struct InvalidArgs {
    std::string key;
    std::string reason;
    friend bool operator==(const InvalidArgs&, const InvalidArgs&) = default;
};

using CommandFailure = std::variant<CoreError, InvalidArgs>;
// A command's JSON result as text ("null" for none), or its failure.
using CommandResult = std::expected<std::string, CommandFailure>;
using CommandHandler = std::function<CommandResult(const CommandCall&)>;

// What the page receives: the result JSON, or the error JSON (the {code, message} record, or the
// shell's own text as a JSON string).
struct CommandReply {
    bool ok = false;
    std::string json;
};
using ReplyFn = std::function<void(CommandReply)>;

// Where command tasks run (the runtime's pool once start-up wires it; a detached thread until
// then).
using Spawner = std::function<void(std::function<void()>)>;
// Called once by the composition root: the table is the process's one registry, reached from
// the hosts' transports, which hold no Env.
void set_command_spawner(Spawner spawner);

// Registers the body of a command; raw handlers receive `body` and `headers` too. Names outside
// the command table are refused, so a typo cannot register a command nobody can call.
Status register_command(std::string_view name, CommandHandler handler);

// Every command name, in table order; 8 to 28 bytes each.
std::span<const std::string_view> command_names();
bool is_command_name(std::string_view name);
bool is_inline_command(std::string_view name);

// Where a call's command runs. A host thread that must not block (the window's main thread)
// hands every command but the inline ones to a task; a thread of the host's own that waits for
// the answer anyway (a request thread of the loopback bridge) runs it itself, which saves two
// hand-overs between threads per call.
enum class CallerThread { must_not_block, waits };

// Takes one call. Returns false when the name is not a command: the call is then not answered
// and the host fails it with `command_not_found_text`.
bool invoke_handler(CommandCall call, ReplyFn reply,
                    CallerThread caller = CallerThread::must_not_block);

std::string command_not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view reason);

// The reply for a finished command: results pass through, failures become their wire form.
CommandReply to_reply(std::string_view cmd, CommandResult result);

// A JSON string literal of `text` (the shell's plain-text errors travel this way).
std::string json_quote(std::string_view text);

}  // namespace korvane
