/*
 * Answers the web view's requests for the application's own URI schemes, so page files, vault
 * files and command calls travel without a network server. The handlers strip the scheme's origin
 * from the URI, work out an answer and send it through one shared responder. Page and vault files
 * are answered before the handler returns. A command call goes to the router with a callback
 * instead, and its answer is sent from the main thread whenever the reply comes.
 */
#include "platform/gtk/schemes.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.hpp"
#include "platform/ipc.hpp"
#include "vault/asset_scope.hpp"

namespace korvane::platform::gtk {
namespace {

// Sends one complete response and finishes the request, so a request must come through here just
// once. g_bytes_new copies the body, hence the string may go when this returns.
void respond(WebKitURISchemeRequest* request, int status, std::string body, const char* mime,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response takes over the header object here, which is why it is not released below with
    // the stream, the bytes and the response.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string after_origin(const char* uri, std::string_view origin) {
    std::string_view u = uri ? uri : "";
    if (!u.starts_with(origin)) return {};
    return std::string(u.substr(origin.size()));
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<Host*>(data);
    std::string path = after_origin(webkit_uri_scheme_request_get_uri(request), kAppOrigin);
    // An empty path can mean a URI outside the application's origin, so it becomes a 404 without a
    // look at the assets.
    auto served = path.empty() ? std::nullopt : serve_asset(host->context, path);
    if (!served) {
        respond(request, 404, "not found", "text/plain");
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (served->csp) headers.emplace_back("Content-Security-Policy", *served->csp);
    respond(request, 200, std::string(served->body), served->mime.c_str(), headers);
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
    std::string encoded =
        after_origin(webkit_uri_scheme_request_get_uri(request), "asset://localhost/");
    auto file = vault::resolve_asset_request(encoded);
    if (!file) {
        // A missing file is told apart from any other refusal, which gives 403; neither answer
        // carries a text.
        respond(request, file.error().kind == ErrorKind::NotFound ? 404 : 403, "", "text/plain");
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    respond(request, 200, body.str(), std::string(mime_type_for(file->string())).c_str(),
            {{"Access-Control-Allow-Origin", kAppOrigin}});
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<Host*>(data);
    const std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", kAppOrigin},
        {"Access-Control-Allow-Methods", "POST"},
        {"Access-Control-Allow-Headers", "content-type, x-filename"}};
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The page's origin differs from this scheme's, so the web view may ask with OPTIONS before
    // the real call. That question is answered here and must not reach the router as a command.
    if (method && std::string_view(method) == "OPTIONS") {
        respond(request, 204, "", "text/plain", cors);
        return;
    }
    std::string encoded =
        after_origin(webkit_uri_scheme_request_get_uri(request), "ipc://localhost/");
    // The query or fragment is cut off before decoding, so an encoded question mark stays in the
    // name: a%3Fb?x=1 becomes a?b. A name that cannot be decoded goes on as an empty one.
    auto name = vault::percent_decode(encoded.substr(0, encoded.find_first_of("?#")));
    CommandCall call;
    call.name = name.value_or("");
    call.args = "{}";
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[65536];
        gssize n = 0;
        while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            call.body.append(buffer, static_cast<std::size_t>(n));
        g_object_unref(body);
    }
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *key = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &key, &value))
            call.headers.emplace_back(key, value);
    }
    // For attachment_save the body is the content itself and the arguments stay an empty object;
    // for other commands the body is the JSON of the arguments.
    if (call.name != "attachment_save") call.args = call.body.empty() ? "{}" : call.body;
    // The reply may come after this handler has returned, so the request is held until the
    // callback has answered and released it.
    g_object_ref(request);
    // A page that is not the application's own has no grant for any command.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const bool local = is_app_page(view ? webkit_web_view_get_uri(view) : nullptr);
    route_call(host->context, std::move(call), CallOrigin{host->context.window.label, local},
               *host->builtins, [request, cors](CommandReply reply) {
                   std::string envelope = reply_envelope(reply);
                   run_on_main([request, cors, envelope = std::move(envelope)] {
                       respond(request, 200, envelope, "application/json", cors);
                       g_object_unref(request);
                   });
               });
}

}  // namespace

// The handlers get the host as a plain pointer with no release function, so the host must outlive
// their use by the web context.
void register_schemes(WebKitWebContext* web_context, Host& host) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "korvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
    webkit_web_context_register_uri_scheme(web_context, "korvane", on_app_scheme, &host, nullptr);
    webkit_web_context_register_uri_scheme(web_context, "asset", on_asset_scheme, &host, nullptr);
    webkit_web_context_register_uri_scheme(web_context, "ipc", on_ipc_scheme, &host, nullptr);
}

}  // namespace korvane::platform::gtk
