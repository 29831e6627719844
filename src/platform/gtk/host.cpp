#include "platform/gtk/host.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <utility>

#include "base/json/json.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "config/config.hpp"
#include "core/core_commands.hpp"
#include "os/folders.hpp"
#include "platform/assets.hpp"
#include "platform/builtins.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/ipc.hpp"
#include "platform/setup.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_state.hpp"
#include "vault/asset_scope.hpp"

namespace korvane::platform {

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

constexpr const char* kAppOrigin = "korvane://localhost";
constexpr int kResizeBorder = 6;  // pixels along each edge that start a resize

void on_main(std::function<void()> fn) {
    run_on_main(std::move(fn));
}

struct Host;

class GtkWindowBackend : public WindowBackend {
  public:
    explicit GtkWindowBackend(Host& host) : host_(host) {}
    void show() override;
    void hide() override;
    void set_focus() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool is_maximized() override;
    bool is_visible() override;
    void start_dragging() override;
    void destroy() override;
    void set_background_color(Rgba color) override;

  private:
    Host& host_;
};

struct Host {
    const AppContext& context;
    GtkHostOptions options;
    GtkWidget* window = nullptr;
    // Until the window is first shown, the view sits in an off-screen window: a view in a
    // hidden window draws no frames, and the page asks for the window only after two.
    GtkWidget* stage = nullptr;
    WebKitWebView* view = nullptr;
    GtkCssProvider* css = nullptr;
    GtkWindowBackend backend{*this};
    std::unique_ptr<StandardBuiltins> builtins;
    int exit_status = 0;
    bool quitting = false;
    std::filesystem::path state_file;
    WindowState state;
    // The last press on the web view, for moving the window by the page's title bar.
    guint press_button = 0;
    double press_x = 0, press_y = 0;
    guint32 press_time = 0;
    int last_width = 0, last_height = 0;
    std::shared_ptr<SniTray> tray;

    Host(const AppContext& c, const GtkHostOptions& o) : context(c), options(o) {}

    bool page_is_local() const {
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return uri && g_str_has_prefix(uri, (std::string(kAppOrigin) + "/").c_str());
    }

    void quit(int status) {
        if (quitting) return;
        quitting = true;
        exit_status = status;
        save_window_state();
        gtk_main_quit();
    }

    void show_window() {
        if (!window) return;
        if (stage) {
            g_object_ref(view);
            gtk_container_remove(GTK_CONTAINER(stage), GTK_WIDGET(view));
            gtk_widget_set_size_request(GTK_WIDGET(view), -1, -1);
            gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
            g_object_unref(view);
            gtk_widget_destroy(std::exchange(stage, nullptr));
        }
        gtk_widget_show(window);
    }

    void save_window_state() {
        if (state_file.empty() || !window) return;
        (void)write_window_state(state_file, context.window.label, state);
    }
};

void GtkWindowBackend::show() {
    host_.show_window();
}
void GtkWindowBackend::hide() {
    gtk_widget_hide(host_.window);
}
void GtkWindowBackend::set_focus() {
    gtk_window_present(GTK_WINDOW(host_.window));
}
void GtkWindowBackend::minimize() {
    gtk_window_iconify(GTK_WINDOW(host_.window));
}
void GtkWindowBackend::maximize() {
    gtk_window_maximize(GTK_WINDOW(host_.window));
}
void GtkWindowBackend::unmaximize() {
    gtk_window_unmaximize(GTK_WINDOW(host_.window));
}
bool GtkWindowBackend::is_maximized() {
    return gtk_window_is_maximized(GTK_WINDOW(host_.window));
}
bool GtkWindowBackend::is_visible() {
    return gtk_widget_get_visible(host_.window);
}
void GtkWindowBackend::start_dragging() {
    if (!host_.press_button) return;
    gtk_window_begin_move_drag(GTK_WINDOW(host_.window), static_cast<gint>(host_.press_button),
                               static_cast<gint>(host_.press_x), static_cast<gint>(host_.press_y),
                               host_.press_time);
}
void GtkWindowBackend::destroy() {
    host_.save_window_state();
    gtk_widget_destroy(host_.window);
}
void GtkWindowBackend::set_background_color(Rgba color) {
    GdkRGBA rgba{color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0};
    webkit_web_view_set_background_color(host_.view, &rgba);
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", color[0],
                  color[1], color[2], color[3] / 255.0);
    gtk_css_provider_load_from_data(host_.css, css, -1, nullptr);
}

// --- commands from the page -------------------------------------------------------------------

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
    if (const auto* args = parsed->find("args"); args && !args->is_null()) {
        call.args.clear();
        json::Writer writer(call.args);
        writer.value(*args);
    }
    return call;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* host = static_cast<Host*>(data);
    JSCContext* js = jsc_value_get_context(value);
    auto answer = [js = static_cast<JSCContext*>(g_object_ref(js)),
                   reply = webkit_script_message_reply_ref(reply)](CommandReply result) mutable {
        std::string envelope = reply_envelope(result);
        on_main([js, reply, envelope = std::move(envelope)] {
            JSCValue* text = jsc_value_new_string(js, envelope.c_str());
            webkit_script_message_reply_return_value(reply, text);
            g_object_unref(text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    };
    if (!jsc_value_is_string(value)) {
        answer(shell_error("invalid IPC message: expected a JSON text"));
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    std::string text(raw);
    g_free(raw);
    std::string error;
    CommandCall call = call_from_message(text, error);
    if (!error.empty()) {
        answer(shell_error(error));
        return TRUE;
    }
    route_call(host->context, std::move(call),
               CallOrigin{host->context.window.label, host->page_is_local()}, *host->builtins,
               std::move(answer));
    return TRUE;
}

// --- custom schemes -----------------------------------------------------------------------------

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
    auto served = path.empty() ? std::nullopt : serve_asset(host->context, path);
    if (!served) {
        respond(request, 404, "not found", "text/plain");
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (served->csp) headers.emplace_back("Content-Security-Policy", *served->csp);
    respond(request, 200, std::move(served->body), served->mime.c_str(), headers);
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
    std::string encoded =
        after_origin(webkit_uri_scheme_request_get_uri(request), "asset://localhost/");
    auto file = vault::resolve_asset_request(encoded);
    if (!file) {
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
    if (method && std::string_view(method) == "OPTIONS") {
        respond(request, 204, "", "text/plain", cors);
        return;
    }
    std::string encoded =
        after_origin(webkit_uri_scheme_request_get_uri(request), "ipc://localhost/");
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
    if (call.name != "attachment_save") call.args = call.body.empty() ? "{}" : call.body;
    g_object_ref(request);
    // A page that is not the application's own has no grant for any command.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    bool local = page && g_str_has_prefix(page, (std::string(kAppOrigin) + "/").c_str());
    route_call(host->context, std::move(call), CallOrigin{host->context.window.label, local},
               *host->builtins, [request, cors](CommandReply reply) {
                   std::string envelope = reply_envelope(reply);
                   on_main([request, cors, envelope = std::move(envelope)] {
                       respond(request, 200, envelope, "application/json", cors);
                       g_object_unref(request);
                   });
               });
}

// --- window ------------------------------------------------------------------------------------

GdkWindowEdge edge_at(Host* host, double x, double y, bool& found) {
    int width = gtk_widget_get_allocated_width(GTK_WIDGET(host->view));
    int height = gtk_widget_get_allocated_height(GTK_WIDGET(host->view));
    bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
    bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
    found = left || right || top || bottom;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    return GDK_WINDOW_EDGE_EAST;
}

bool can_resize(Host* host) {
    auto* window = GTK_WINDOW(host->window);
    return gtk_window_get_resizable(window) && !gtk_window_is_maximized(window);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->press_button = event->button;
    host->press_x = event->x_root;
    host->press_y = event->y_root;
    host->press_time = event->time;
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    bool found = false;
    GdkWindowEdge edge = edge_at(host, event->x, event->y, found);
    if (!found || !can_resize(host)) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(host->window), edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* host = static_cast<Host*>(data);
    bool found = false;
    GdkWindowEdge edge = edge_at(host, event->x, event->y, found);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window) return FALSE;
    if (!found || !can_resize(host)) {
        // Leave the cursor to the page.
        return FALSE;
    }
    static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                               "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), kCursors[edge]);
    gdk_window_set_cursor(gdk_window, cursor);
    if (cursor) g_object_unref(cursor);
    return TRUE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    auto* window = GTK_WINDOW(widget);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    host->state.maximized = gtk_window_is_maximized(window);
    if (!host->state.maximized) {
        host->state.width = width;
        host->state.height = height;
        host->state.x = x;
        host->state.y = y;
        host->state.has_position = true;
    }
    if (width != host->last_width || height != host->last_height) {
        host->last_width = width;
        host->last_height = height;
        int scale = gtk_widget_get_scale_factor(widget);
        (void)emit("resized", "{\"width\":" + std::to_string(width * scale) +
                                  ",\"height\":" + std::to_string(height * scale) + "}");
    }
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Host*>(data)->builtins->request_close();
    return TRUE;  // the window closes only through request_close
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->window = nullptr;
    if (!host->quitting) {
        host->quitting = true;
        gtk_main_quit();
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file the page offers (an exported note, a drawing) is saved, never shown.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        route_page_download(decision, uri, static_cast<Host*>(data)->page_is_local()))
        return TRUE;
    // The window only ever shows the application's own pages; links go through the opener.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
        g_str_has_prefix(uri, (std::string(kAppOrigin) + "/").c_str()))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    // A new page starts without listeners.
    if (event == WEBKIT_LOAD_COMMITTED) clear_listeners();
}

// --- dialogs and links --------------------------------------------------------------------------

void open_dialog(Host* host, const DialogOptions& options, DialogAnswer answer) {
    GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                    GTK_WINDOW(host->window), action, nullptr, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
    if (options.default_path)
        gtk_file_chooser_set_current_folder(file_chooser, options.default_path->c_str());
    for (const auto& filter : options.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions)
            gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(file_chooser, f);
    }
    auto* boxed = new DialogAnswer(std::move(answer));
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* answer = static_cast<DialogAnswer*>(data);
            std::vector<std::string> paths;
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* it = files; it; it = it->next) {
                    paths.emplace_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
            }
            (*answer)(std::move(paths));
            delete answer;
            g_object_unref(dialog);
        }),
        boxed);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The account commands' save dialog: shown on the main thread while the command's task waits.
Result<std::optional<std::filesystem::path>> save_dialog(Host* host,
                                                         const cloud::SaveDialogRequest& request) {
    using Chosen = Result<std::optional<std::filesystem::path>>;
    auto answer = std::make_shared<std::promise<Chosen>>();
    auto chosen = answer->get_future();
    run_on_main([host, request, answer] {
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(nullptr, host->window ? GTK_WINDOW(host->window) : nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        auto* file_chooser = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        gtk_file_chooser_set_current_name(file_chooser, request.default_name.c_str());
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
        gtk_file_chooser_add_filter(file_chooser, filter);
        auto* boxed = new std::shared_ptr<std::promise<Chosen>>(answer);
        g_signal_connect(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                auto* held = static_cast<std::shared_ptr<std::promise<Chosen>>*>(data);
                Chosen path = std::nullopt;
                if (response == GTK_RESPONSE_ACCEPT) {
                    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                    if (name != nullptr)
                        path = std::filesystem::path(name);
                    else
                        path = fail(ErrorKind::Io, "The chosen location is not a local file.");
                    g_free(name);
                }
                (*held)->set_value(std::move(path));
                delete held;
                g_object_unref(dialog);
            }),
            boxed);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    try {
        return chosen.get();
    } catch (const std::future_error&) {
        // The window closed before the dialog could be shown.
        return fail(ErrorKind::Io, "The save dialog could not be shown.");
    }
}

Status open_url(Host* host, const std::string& url) {
    GError* error = nullptr;
    GtkWindow* parent = host->window ? GTK_WINDOW(host->window) : nullptr;
    if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
        std::string text = error ? error->message : "cannot open the link";
        if (error) g_error_free(error);
        return fail(ErrorKind::Io, text);
    }
    return {};
}

// --- the self test ----------------------------------------------------------------------------

constexpr std::string_view kSelfTestFileText = "korvane self test download";

// The page offers a file the way the note export does; the host must save it.
void run_self_test_download(Host* host) {
    const std::string body =
        "const a = document.createElement('a');"
        "a.href = URL.createObjectURL(new Blob(['" +
        std::string(kSelfTestFileText) +
        "'], {type: 'text/plain'}));"
        "a.download = 'sub/self-test.txt';"
        "document.body.appendChild(a); a.click(); a.remove(); return true;";
    webkit_web_view_call_async_javascript_function(host->view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void finish_self_test_download(Host* host, const std::filesystem::path& saved) {
    std::ifstream in(saved, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const bool ok =
        !saved.empty() && saved.filename() == "self-test.txt" && text.str() == kSelfTestFileText;
    std::printf("self-test: download %s\n", ok ? "saved" : "not saved");
    std::fflush(stdout);
    std::error_code ec;
    if (!saved.empty()) std::filesystem::remove_all(saved.parent_path(), ec);
    if (!ok) {
        host->quit(1);
        return;
    }
    // The page's print request must reach the web view's print path (whose default handler
    // shows the print dialog); the self test takes the request without showing it.
    g_signal_connect(
        host->view, "print",
        G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer data) -> gboolean {
            std::printf("self-test: print requested\n");
            std::fflush(stdout);
            static_cast<Host*>(data)->quit(0);
            return TRUE;
        }),
        host);
    webkit_web_view_call_async_javascript_function(host->view, "window.print(); return true;", -1,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

void run_self_test_call(Host* host) {
    static constexpr const char* kBody =
        "return await window.webkit.messageHandlers.ipc.postMessage("
        "JSON.stringify({cmd: 'platform_info', args: {}}));";
    webkit_web_view_call_async_javascript_function(
        host->view, kBody, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* host = static_cast<Host*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            std::string reply;
            if (value) {
                char* text = jsc_value_to_string(value);
                reply = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                reply = error ? error->message : "no reply";
                if (error) g_error_free(error);
            }
            bool ok = reply.find(R"("ok":true)") != std::string::npos &&
                      reply.find(R"("os":"linux")") != std::string::npos;
            std::printf("self-test: %s\n", reply.c_str());
            std::fflush(stdout);
            if (ok)
                run_self_test_download(host);
            else
                host->quit(1);
        },
        host);
}

// Show, restore and focus; each request's failure is the window manager's business.
void focus_main_window(Host& host) {
    if (!host.window) return;
    host.show_window();
    gtk_window_deiconify(GTK_WINDOW(host.window));
    gtk_window_present(GTK_WINDOW(host.window));
}

bool main_window_minimized(Host& host) {
    GdkWindow* gdk = host.window ? gtk_widget_get_window(host.window) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

// The tray's handlers run on the main loop (D-Bus calls arrive there).
TrayActions host_tray_actions(Host& host, std::function<void(int)> exit) {
    TrayActions actions;
    actions.has_main_window = [&host] { return host.window != nullptr; };
    actions.focus_main_window = [&host] { focus_main_window(host); };
    actions.main_window_visible = [&host] {
        return host.window && gtk_widget_get_visible(host.window);
    };
    actions.main_window_minimized = [&host] { return main_window_minimized(host); };
    actions.hide_main_window = [&host] {
        if (host.window) gtk_widget_hide(host.window);
    };
    actions.exit = std::move(exit);
    actions.emit = [](std::string_view name) { (void)emit(name, "null"); };
    actions.start_watchdog = start_detached_after;
    return actions;
}

InstanceWindowOps host_instance_ops(Host& host) {
    InstanceWindowOps ops;
    ops.has_main_window = [&host] { return host.window != nullptr; };
    ops.unmaximize = [&host] { gtk_window_unmaximize(GTK_WINDOW(host.window)); };
    ops.set_narrow_size = [&host] {
        gtk_window_resize(GTK_WINDOW(host.window),
                          static_cast<int>(host.context.window.narrow_width),
                          static_cast<int>(host.context.window.narrow_height));
    };
    ops.center = [&host] {
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_NONE);
    };
    ops.focus_main_window = [&host] { focus_main_window(host); };
    return ops;
}

// A second launch hands its arguments to the running instance: true when this process should
// end. The self test runs beside anything, and so does a session without a runtime folder.
bool hand_over_to_running_instance(Host& host, std::span<const std::string> args,
                                   const GtkHostOptions& options,
                                   std::unique_ptr<InstanceListener>& instance) {
    auto dir = runtime_dir();
    if (!dir || options.self_test) return false;
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    auto claim =
        claim_single_instance(*dir, options.identifier, args, cwd, [&host](SecondLaunch launch) {
            run_on_main([&host, launch = std::move(launch)] {
                on_second_instance(launch, host_instance_ops(host));
            });
        });
    if (!claim) {
        spdlog::warn("single instance unavailable: {}", describe_error(claim.error()));
        return false;
    }
    if (claim->handed_over()) return true;
    instance = std::move(claim->listener);
    return false;
}

void install_builtins(Host& host) {
    BuiltinServices services;
    services.window = &host.backend;
    services.open_dialog = [&host](const DialogOptions& o, DialogAnswer a) {
        open_dialog(&host, o, std::move(a));
    };
    services.open_url = [&host](const std::string& url) { return open_url(&host, url); };
    host.builtins = std::make_unique<StandardBuiltins>(host.context, std::move(services));
    set_host_save_dialog(
        [&host](const cloud::SaveDialogRequest& request) { return save_dialog(&host, request); });
}

// The web context: persistent storage (the page keeps its preferences there), the three
// schemes and the handling of downloads.
WebKitWebContext* make_web_context(Host& host, const GtkHostOptions& options) {
    std::string data_dir;
    if (auto data_home = os::data_home_dir())
        data_dir = (*data_home / options.identifier / "webview").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "korvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
    webkit_web_context_register_uri_scheme(web_context, "korvane", on_app_scheme, &host, nullptr);
    webkit_web_context_register_uri_scheme(web_context, "asset", on_asset_scheme, &host, nullptr);
    webkit_web_context_register_uri_scheme(web_context, "ipc", on_ipc_scheme, &host, nullptr);
    DownloadHooks downloads;
    downloads.shows_app_page = [&host](WebKitWebView* view) {
        return view == host.view && host.page_is_local();
    };
    downloads.parent = [&host] { return host.window ? GTK_WINDOW(host.window) : nullptr; };
    if (options.self_test) {
        std::string pattern = "korvane-self-test-XXXXXX";
        if (char* dir = g_dir_make_tmp(pattern.c_str(), nullptr)) {
            downloads.unattended_folder = dir;
            g_free(dir);
        }
        downloads.unattended_done = [&host](const std::filesystem::path& saved) {
            finish_self_test_download(&host, saved);
        };
    }
    install_download_handling(web_context, std::move(downloads));

    return web_context;
}

void make_web_view(Host& host, WebKitWebContext* web_context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::ipc",
                     G_CALLBACK(on_script_message), &host);

    host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(host.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    const auto& bg = host.context.window.background;
    GdkRGBA background{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
    webkit_web_view_set_background_color(host.view, &background);
}

// The free area of the screen the window opens on (the primary monitor, else the first), or
// zero when there is none to ask.
WindowSize work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

// The window with its configured or saved size and place; a hidden window's page lays out
// off screen at the size the window will have.
void make_window(Host& host) {
    const WindowConfig& config = host.context.window;
    const auto& bg = config.background;
    if (auto config_dir = os::app_data_dir(host.options.identifier))
        host.state_file = *config_dir / ".window-state.json";
    host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(host.window);
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, config.resizable);
    const WindowSize minimum{static_cast<int>(config.min_width),
                             static_cast<int>(config.min_height)};
    const WindowSize area = work_area();
    const WindowSize first =
        fit_window_size({static_cast<int>(config.width), static_cast<int>(config.height)},
                        minimum, area);
    gtk_window_set_default_size(window, first.width, first.height);
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(config.min_width);
    geometry.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    host.css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(host.window),
                                   GTK_STYLE_PROVIDER(host.css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    host.backend.set_background_color(bg);

    // A saved size and position win over the configured ones; visibility is never restored.
    if (auto saved = host.state_file.empty() ? std::nullopt
                                             : read_window_state(host.state_file, config.label)) {
        host.state = *saved;
        if (saved->width >= config.min_width && saved->height >= config.min_height) {
            const WindowSize size = fit_window_size({saved->width, saved->height}, minimum, area);
            gtk_window_resize(window, size.width, size.height);
        }
        if (saved->has_position) gtk_window_move(window, saved->x, saved->y);
        if (saved->maximized) gtk_window_maximize(window);
    }

    if (config.visible) {
        gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
    } else {
        // The page lays out at the size the window will have.
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        host.stage = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(host.view), width, height);
        gtk_container_add(GTK_CONTAINER(host.stage), GTK_WIDGET(host.view));
        gtk_widget_show(host.stage);
    }
    gtk_widget_add_events(GTK_WIDGET(host.view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(host.view, "button-press-event", G_CALLBACK(on_button_press), &host);
    g_signal_connect(host.view, "motion-notify-event", G_CALLBACK(on_motion), &host);
    g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
    g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
    g_signal_connect(host.window, "configure-event", G_CALLBACK(on_configure), &host);
    g_signal_connect(host.window, "delete-event", G_CALLBACK(on_delete), &host);
    g_signal_connect(host.window, "destroy", G_CALLBACK(on_destroy), &host);
    gtk_widget_show(GTK_WIDGET(host.view));
    if (config.visible) gtk_widget_show(host.window);
}

// Core events reach the page through its event function.
int add_page_event_sink(Host& host) {
    return add_event_sink([&host](std::string_view name, std::string_view payload) {
        std::string script = "window.__korvaneEvent?.({\"event\":" + json_quote(name) +
                             ",\"payload\":" + std::string(payload.empty() ? "null" : payload) +
                             "});";
        on_main([&host, script = std::move(script)] {
            if (host.view && host.window)
                webkit_web_view_evaluate_javascript(host.view, script.c_str(), -1, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
        });
    });
}

// The shell's hooks into this window, the tray and the quick-capture shortcut.
ShellHooks make_shell_hooks(Host& host) {
    ShellHooks hooks;
    hooks.exit = [&host](int status) { on_main([&host, status] { host.quit(status); }); };
    hooks.has_main_window = [&host] { return host.window != nullptr; };
    hooks.unmaximize = [&host] { gtk_window_unmaximize(GTK_WINDOW(host.window)); };
    hooks.set_inner_size = [&host](double width, double height) {
        gtk_window_resize(GTK_WINDOW(host.window), static_cast<int>(width),
                          static_cast<int>(height));
    };
    hooks.center = [&host] {
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_NONE);
    };
    hooks.install_context_menu = [&host] { install_context_menu_bridge(host.view); };
    const TrayActions tray_actions = host_tray_actions(host, hooks.exit);
    hooks.start_tray = [&host, tray_actions]() -> Status {
        auto tray = start_sni_tray(tray_actions, tray_tooltip(),
                                   std::string(host.context.package.short_name));
        if (!tray) return std::unexpected(tray.error());
        host.tray = std::move(*tray);
        return {};
    };
    const ShortcutBackend shortcut = keybinder_backend([tray_actions] {
        on_quick_capture_hotkey(true, tray_actions.focus_main_window,
                                [] { (void)emit("quick-capture", "null"); });
    });
    hooks.register_quick_capture = [shortcut](std::optional<std::string_view> text) {
        return register_quick_capture(text, shortcut);
    };
    set_desktop_hooks(DesktopHooks{
        [&host](std::string_view lang) { relabel_sni_tray(host.tray, std::string(lang)); },
        [shortcut](std::optional<std::string_view> text) {
            return register_quick_capture(text, shortcut);
        }});
    return hooks;
}

// The self test calls the core once the page has loaded and fails when no reply comes in time.
void arm_self_test(Host& host) {
    g_signal_connect(host.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             run_self_test_call(static_cast<Host*>(data));
                     }),
                     &host);
    g_timeout_add_seconds(
        90,
        +[](gpointer data) -> gboolean {
            std::fprintf(stderr, "self-test: no reply from the page in time\n");
            static_cast<Host*>(data)->quit(1);
            return G_SOURCE_REMOVE;
        },
        &host);
}

}  // namespace

int run_gtk_host(const AppContext& context, std::span<const std::string> args,
                 const GtkHostOptions& options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running korvane application: cannot open a display\n");
        return 1;
    }
    Host host(context, options);
    std::unique_ptr<InstanceListener> instance;
    if (hand_over_to_running_instance(host, args, options, instance)) return 0;

    install_builtins(host);
    WebKitWebContext* web_context = make_web_context(host, options);
    make_web_view(host, web_context);
    make_window(host);
    const int sink = add_page_event_sink(host);

    const ShellHooks hooks = make_shell_hooks(host);
    set_host_webview_version(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version()));
    register_shell_commands(context, hooks);
    setup(context, options.identifier, args, hooks);

    const std::string start = std::string(kAppOrigin) + "/" + std::string(context.window.url);
    if (options.self_test) arm_self_test(host);
    webkit_web_view_load_uri(host.view, start.c_str());
    gtk_main();

    set_desktop_hooks({});
    remove_event_sink(sink);
    if (host.stage) gtk_widget_destroy(host.stage);
    if (host.window) gtk_widget_destroy(host.window);
    g_object_unref(host.css);
    g_object_unref(web_context);
    return host.exit_status;
}

}  // namespace korvane::platform
