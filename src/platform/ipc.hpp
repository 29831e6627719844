// The route of one call from a page, shared by the window host and the loopback bridge: the
// capability check, then the shell's built-in commands or the core's dispatcher.
#pragma once

#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "platform/acl.hpp"
#include "platform/app_context.hpp"

namespace korvane::platform {

// The shell's built-in commands (`plugin:...`) as one host offers them.
class BuiltinCommands {
  public:
    virtual ~BuiltinCommands() = default;
    // Runs a granted built-in command and answers it (now or later); false when the host has no
    // such command.
    virtual bool run(const CommandCall& call, const CallOrigin& origin, ReplyFn reply) = 0;
};

void route_call(const AppContext& context, CommandCall call, const CallOrigin& origin,
                BuiltinCommands& builtins, ReplyFn reply,
                CallerThread caller = CallerThread::must_not_block);

// The envelope the page receives: {"ok":true,"value":..} or {"ok":false,"error":..}.
std::string reply_envelope(const CommandReply& reply);
// The same envelope with every non-ASCII character escaped (see ascii_json.hpp).
std::string ascii_reply_envelope(const CommandReply& reply);

// An event as a page receives it: {"event":name,"payload":..}, an empty payload as null.
std::string event_message(std::string_view name, std::string_view payload_json);

// A failure with the shell's own text.
inline CommandReply shell_error(std::string text) {
    return {false, json_quote(text)};
}

}  // namespace korvane::platform
