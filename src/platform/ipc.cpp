/*
 * Takes a page's call through the capability check to whichever side owns the command, and builds
 * the JSON text that carries replies and events back. A refused or unknown command is answered
 * through the same reply function as a successful one, so the caller has one path to wait on.
 */
#include "platform/ipc.hpp"

#include "base/json/writer.hpp"
#include "platform/ascii_json.hpp"

namespace korvane::platform {

void route_call(const AppContext& context, CommandCall call, const CallOrigin& origin,
                BuiltinCommands& builtins, ReplyFn reply, CallerThread caller) {
    // Checked before the name is looked up, so a refused call reaches neither the built-ins nor
    // the dispatcher.
    if (auto refused = check_command(context, call.name, origin)) {
        reply(shell_error(std::move(*refused)));
        return;
    }
    if (is_builtin_command(call.name)) {
        std::string name = call.name;
        if (!builtins.run(call, origin, reply)) reply(shell_error(command_not_found_text(name)));
        return;
    }
    // Copied first because the call is moved away on the next line, and the not-found text still
    // needs its name.
    std::string name = call.name;
    if (!invoke_handler(std::move(call), reply, caller))
        reply(shell_error(command_not_found_text(name)));
}

std::string reply_envelope(const CommandReply& reply) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("ok");
    w.boolean(reply.ok);
    w.key(reply.ok ? "value" : "error");
    // Written as is, so the reply must already hold valid JSON; an empty one becomes null, as in
    // {"ok":true,"value":null}.
    w.raw(reply.json.empty() ? "null" : reply.json);
    w.end_object();
    return out;
}

std::string ascii_reply_envelope(const CommandReply& reply) {
    const std::string_view value =
        reply.json.empty() ? std::string_view("null") : std::string_view(reply.json);
    // This part is plain ASCII already, so only the value has to go through the escaping.
    std::string out = reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    append_ascii_json(out, value);
    out += '}';
    return out;
}

std::string event_message(std::string_view name, std::string_view payload_json) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("event");
    w.string(name);
    w.key("payload");
    w.raw(payload_json.empty() ? "null" : payload_json);
    w.end_object();
    return out;
}

}  // namespace korvane::platform
