#include "platform/ipc.hpp"

#include "base/json/writer.hpp"

namespace korvane::platform {

void route_call(const AppContext& context, CommandCall call, const CallOrigin& origin,
                BuiltinCommands& builtins, ReplyFn reply, CallerThread caller) {
    if (auto refused = check_command(context, call.name, origin)) {
        reply(shell_error(std::move(*refused)));
        return;
    }
    if (is_builtin_command(call.name)) {
        std::string name = call.name;
        if (!builtins.run(call, origin, reply)) reply(shell_error(command_not_found_text(name)));
        return;
    }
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
    w.raw(reply.json.empty() ? "null" : reply.json);
    w.end_object();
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
