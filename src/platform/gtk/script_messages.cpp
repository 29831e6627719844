/*
 * Carries command calls from the page to the router and events from the core back to the page. A
 * message is parsed into a call, announced to the settle watch and routed; its reply returns
 * through the promise the page got from posting. Malformed messages take the same reply path with
 * an error and never reach the router. Events go the other way as small scripts run in the page.
 */
#include "platform/gtk/script_messages.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.hpp"
#include "commands/events.hpp"
#include "platform/gtk/start_settle.hpp"
#include "platform/ipc.hpp"

namespace korvane::platform::gtk {
namespace {

// Reads the command and its arguments from a JSON text. On failure it fills `error` and returns a
// call without a name, so the caller must look at `error` first.
CommandCall call_from_message(const std::string& text, std::string& error) {
    CommandCall call;
    auto parsed = json::parse(text, json::KeyOrder::document);
    const json::Value* cmd = parsed ? parsed->find("cmd") : nullptr;
    if (!cmd || !cmd->get<std::string>()) {
        error = "invalid IPC message: expected {cmd, args}";
        return call;
    }
    call.name = *cmd->get<std::string>();
    call.args = "{}";
    // Missing or null arguments leave the empty object set above; others are written out again as
    // JSON text into the cleared string.
    if (const auto* args = parsed->find("args"); args && !args->is_null()) {
        call.args.clear();
        json::Writer writer(call.args);
        writer.value(*args);
    }
    return call;
}

// Hands a command's reply to the page on the main thread, then runs `replied` there.
auto reply_to_page(JSCContext* js, WebKitScriptMessageReply* reply,
                   std::function<void()> replied = {}) {
    // The callback holds one reference each to the context and the reply, and both are released
    // when it has run. It must therefore be called exactly once: a second call would use released
    // objects.
    return [js = static_cast<JSCContext*>(g_object_ref(js)),
            reply = webkit_script_message_reply_ref(reply),
            replied = std::move(replied)](CommandReply result) mutable {
        // All ASCII, the reply is held in one byte a character on both sides of the web view.
        std::string envelope = ascii_reply_envelope(result);
        run_on_main([js, reply, envelope = std::move(envelope), replied = std::move(replied)] {
            JSCValue* text = jsc_value_new_string(js, envelope.c_str());
            webkit_script_message_reply_return_value(reply, text);
            g_object_unref(text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
            if (replied) replied();
        });
    };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* host = static_cast<Host*>(data);
    JSCContext* js = jsc_value_get_context(value);
    // The page has to post a JSON text, not an object; an object is refused rather than converted.
    if (!jsc_value_is_string(value)) {
        reply_to_page(js, reply)(shell_error("invalid IPC message: expected a JSON text"));
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    std::string text(raw);
    g_free(raw);
    std::string error;
    CommandCall call = call_from_message(text, error);
    if (!error.empty()) {
        reply_to_page(js, reply)(shell_error(error));
        return TRUE;
    }
    // The call must be noted before it is routed, and its name read before the call is moved away.
    auto answer = reply_to_page(js, reply, note_page_call(host->view, call.name));
    route_call(host->context, std::move(call),
               CallOrigin{host->context.window.label, host->page_is_local()}, *host->builtins,
               std::move(answer));
    // TRUE tells WebKit that the message is taken, even when the answer is still to come.
    return TRUE;
}

}  // namespace

void connect_script_messages(WebKitUserContentManager* content, Host& host) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    // The detail after the colons must match the name registered above, or the messages do not
    // arrive here.
    g_signal_connect(content, "script-message-with-reply-received::ipc",
                     G_CALLBACK(on_script_message), &host);
}

int add_page_event_sink(Host& host) {
    return add_event_sink([&host](std::string_view name, std::string_view payload) {
        // The name and payload are views that may end with this call, so the script text is built
        // before the work is posted.
        std::string script = "window.__korvaneEvent?.(" + event_message(name, payload) + ");";
        run_on_main([&host, script = std::move(script)] {
            // Checked when the script is about to run, since the window or view may have gone
            // after the event was posted.
            if (host.view && host.window)
                webkit_web_view_evaluate_javascript(host.view, script.c_str(), -1, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
        });
    });
}

}  // namespace korvane::platform::gtk
