#include "platform/serve/bridge.hpp"

#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json/json.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "config/config.hpp"
#include "notes/attachments.hpp"
#include "platform/assets.hpp"
#include "platform/builtin_args.hpp"
#include "platform/builtins.hpp"
#include "platform/ipc.hpp"
#include "platform/serve/server.hpp"
#include "platform/setup.hpp"
#include "platform/shortcut.hpp"
#include "vault/asset_scope.hpp"

namespace korvane::platform {
namespace {

constexpr std::string_view kTokenHeader = "x-korvane-token";
// Command arguments are JSON: this holds an 8 MiB note with room for its escapes.
constexpr std::size_t kJsonBodyMax = 16u << 20;
// A larger body is only read from a request that carries the token.
constexpr std::size_t kBodyWithoutToken = 16 * 1024;
// The end-to-end build's call log keeps the newest calls.
constexpr std::size_t kCallLogSize = 5000;

// The window a browser page stands for: calls only change this state.
class FakeWindow : public WindowBackend {
  public:
    void show() override { set(visible_, true); }
    void hide() override { set(visible_, false); }
    void set_focus() override {}
    void minimize() override {}
    void maximize() override { set(maximized_, true); }
    void unmaximize() override { set(maximized_, false); }
    bool is_maximized() override { return get(maximized_); }
    bool is_visible() override { return get(visible_); }
    void start_dragging() override {}
    void destroy() override { set(visible_, false); }
    void set_background_color(Rgba) override {}

  private:
    void set(bool& field, bool value) {
        std::lock_guard lock(mutex_);
        field = value;
    }
    bool get(const bool& field) {
        std::lock_guard lock(mutex_);
        return field;
    }
    std::mutex mutex_;
    bool visible_ = false;
    bool maximized_ = false;
};

std::string random_token() {
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool token_matches(std::string_view given, std::string_view token) {
    return given.size() == token.size() &&
           sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string_view path_of(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

bool needs_token(std::string_view path) {
    return path.starts_with("/ipc/") || path.starts_with("/events") ||
           path.starts_with("/asset/") || path.starts_with("/test/");
}

}  // namespace

struct Bridge::State {
    const AppContext& context;
    BridgeOptions options;
    std::string token = random_token();
    int port = 0;
    LoopbackServer server;
    bool running = false;
    FakeWindow window;
    std::unique_ptr<StandardBuiltins> builtins;
    int sink_id = 0;

    std::mutex test_mutex;
    std::deque<std::string> dialog_answers;  // JSON values, for the e2e build
    std::deque<std::string> call_log;        // {"cmd":..,"args":..} per call, newest last
    std::vector<std::string> opened_urls;    // what the core asked the browser to open

    State(const AppContext& c, BridgeOptions o)
        : context(c),
          options(o),
          server(o.limits, [this](const RequestHead& head) { return check_head(head); }) {}

    // Refuses a body before it is read: too large for its route, or large without the token.
    // A request with the token is the page's own and goes to a worker ahead of the others. The
    // token check proper runs on every request once it has arrived.
    HeadVerdict check_head(const RequestHead& head) const {
        auto raw = path_of(head.target);
        auto path = vault::percent_decode(raw).value_or(std::string(raw));
        const bool attachment = path == "/ipc/attachment_save";
        if (head.content_length > (attachment ? notes::kAttachmentMaxBytes : kJsonBodyMax))
            return {413, attachment ? "Image attachment exceeds 25 MB limit"
                                    : "Request body exceeds the 16 MiB limit"};
        auto given = head.header(kTokenHeader);
        auto query = given ? std::nullopt : query_value(head.target, "token");
        const bool proven =
            given ? token_matches(*given, token) : query && token_matches(*query, token);
        if (head.content_length > kBodyWithoutToken && !proven) return {401, ""};
        return {.status = 0, .message = {}, .proven = proven};
    }

    bool own_authority(std::string_view value, bool with_scheme) const {
        const std::string port_text = ":" + std::to_string(port);
        for (std::string_view host : {"127.0.0.1", "localhost"}) {
            std::string expected = (with_scheme ? "http://" : "") + std::string(host) + port_text;
            if (value == expected) return true;
        }
        return false;
    }

    // Host and Origin guard against pages of other sites reaching the bridge through the browser
    // (DNS rebinding, cross-site requests).
    bool allowed_origin(const httplib::Request& req) const {
        if (!own_authority(req.get_header_value("Host"), false)) return false;
        if (req.has_header("Origin") && !own_authority(req.get_header_value("Origin"), true))
            return false;
        return true;
    }

    bool has_token(const httplib::Request& req) const {
        if (req.has_header(std::string(kTokenHeader)))
            return token_matches(req.get_header_value(std::string(kTokenHeader)), token);
        if (req.has_param("token")) return token_matches(req.get_param_value("token"), token);
        return false;
    }

    void record_call(const CommandCall& call) {
        if (!options.test_control) return;
        std::string entry;
        json::Writer w(entry);
        w.begin_object();
        w.key("cmd");
        w.string(call.name);
        w.key("args");
        // Arguments that are not JSON are logged as the text they were.
        if (BuiltinArgs::parse(call.args))
            w.raw(call.args.empty() ? "{}" : call.args);
        else
            w.string(call.args);
        w.end_object();
        std::lock_guard lock(test_mutex);
        call_log.push_back(std::move(entry));
        if (call_log.size() > kCallLogSize) call_log.pop_front();
    }

    void broadcast(std::string_view name, std::string_view payload) {
        server.broadcast(event_message(name, payload));
    }

    std::string answer_dialog() {
        std::lock_guard lock(test_mutex);
        if (dialog_answers.empty()) return "null";
        std::string answer = std::move(dialog_answers.front());
        dialog_answers.pop_front();
        return answer;
    }

    void handle_ipc(const httplib::Request& req, httplib::Response& res);
    void handle_events(const httplib::Request& req, httplib::Response& res);
    void handle_asset(const httplib::Request& req, httplib::Response& res);
    void send_file(const httplib::Request& req, httplib::Response& res, std::string_view body,
                   const std::string& mime);
    void install_routes();
};

void Bridge::State::handle_ipc(const httplib::Request& req, httplib::Response& res) {
    // The name comes from the path as routed, which the token check has seen.
    CommandCall call;
    call.name = req.path.substr(std::string_view("/ipc/").size());
    const bool attachment = call.name == "attachment_save";
    if (req.body.size() > (attachment ? notes::kAttachmentMaxBytes : kJsonBodyMax)) {
        res.status = 413;
        return;
    }
    if (attachment) {
        call.body = req.body;
        call.args = "{}";
    } else {
        call.args = req.body.empty() ? "{}" : req.body;
    }
    for (const auto& [key, value] : req.headers) call.headers.emplace_back(key, value);
    if (!is_builtin_command(call.name)) record_call(call);

    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    auto answered = std::make_shared<std::once_flag>();
    route_call(
        context, std::move(call), CallOrigin{context.capability_window, true}, *builtins,
        [promise, answered](CommandReply reply) {
            std::call_once(*answered, [&] { promise->set_value(reply_envelope(reply)); });
        },
        CallerThread::waits);
    res.status = 200;
    res.set_content(future.get(), "application/json");
}

void Bridge::State::handle_events(const httplib::Request&, httplib::Response& res) {
    if (!server.adopt_event_stream()) {
        res.status = 503;
        return;
    }
    res.set_header("Cache-Control", "no-store");
    // Only the response head is written here; the server's loop writes the events.
    res.set_chunked_content_provider("text/event-stream",
                                     [](size_t, httplib::DataSink&) { return false; });
}

void Bridge::State::handle_asset(const httplib::Request& req, httplib::Response& res) {
    // The file's path is one URI component of the target; a target that only reaches this route
    // once decoded has no such component.
    auto target = path_of(req.target);
    if (!target.starts_with("/asset/")) {
        res.status = 400;
        return;
    }
    auto encoded = target.substr(std::string_view("/asset/").size());
    auto file = vault::resolve_asset_request(encoded);
    if (!file) {
        res.status = file.error().kind == ErrorKind::NotFound ? 404 : 403;
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in && !in.eof()) {
        res.status = 500;
        return;
    }
    res.set_content(body.str(), std::string(mime_type_for(file->string())));
}

void Bridge::State::install_routes() {
    server.set_payload_max_length(notes::kAttachmentMaxBytes);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!allowed_origin(req)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        // The decoded path, the one routing uses: an escaped "/%65vents" is "/events" here.
        if (needs_token(req.path) && !has_token(req)) {
            res.status = 401;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post(R"(/ipc/.+)", [this](const auto& req, auto& res) { handle_ipc(req, res); });
    server.Get("/events", [this](const auto& req, auto& res) { handle_events(req, res); });
    server.Get(R"(/asset/.+)", [this](const auto& req, auto& res) { handle_asset(req, res); });

    if (options.test_control) {
        server.Post("/test/dialog", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(test_mutex);
            dialog_answers.push_back(req.body.empty() ? "null" : req.body);
            res.set_content("null", "application/json");
        });
        server.Post("/test/emit", [](const httplib::Request& req, httplib::Response& res) {
            auto args = BuiltinArgs::parse(req.body);
            auto event = args ? args->string("event") : std::nullopt;
            if (!event) {
                res.status = 400;
                return;
            }
            std::string payload = "null";
            if (auto parsed = json::parse(req.body, json::KeyOrder::document)) {
                if (const auto* value = parsed->find("payload")) {
                    payload.clear();
                    json::Writer writer(payload);
                    writer.value(*value);
                }
            }
            auto sent = emit(*event, payload);
            res.status = sent ? 200 : 400;
            res.set_content(sent ? "null" : json_quote(sent.error().detail), "application/json");
        });
        // The addresses a sign-in opened, oldest first: the test plays the browser with them.
        server.Get("/test/opened", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(test_mutex);
            res.set_content(json::to_string(opened_urls), "application/json");
        });
        server.Get("/test/calls", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(test_mutex);
            std::string out;
            json::Writer w(out);
            w.begin_array();
            for (const auto& entry : call_log) w.raw(entry);
            w.end_array();
            res.set_content(out, "application/json");
        });
    }

    // Everything else is the embedded front end.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Vary", "Accept-Encoding");
        // The build compressed the files once; a client that takes brotli gets those bytes.
        const bool brotli = LoopbackServer::request_accepts_brotli();
        auto served =
            brotli ? serve_compressed_asset(context, req.path) : serve_asset(context, req.path);
        if (!served) {
            res.status = 404;
            return;
        }
        if (served->csp) res.set_header("Content-Security-Policy", *served->csp);
        if (brotli) res.set_header("Content-Encoding", "br");
        send_file(req, res, served->body, served->mime);
    });
}

void Bridge::State::send_file(const httplib::Request& req, httplib::Response& res,
                              std::string_view body, const std::string& mime) {
    // The file's bytes go to the socket from where they are kept, so clients asking for the
    // largest script over and over cost no copies; a ranged or HEAD request takes the library's
    // own way, which views the same bytes.
    if (req.method == "GET" && req.ranges.empty()) {
        res.set_header("Content-Type", mime);
        res.set_header("Content-Length", std::to_string(body.size()));
        LoopbackServer::send_lasting_body(body);
        return;
    }
    res.set_content_provider(body.size(), mime,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, length);
                             });
}

Bridge::Bridge(const AppContext& context, BridgeOptions options)
    : state_(std::make_shared<State>(context, options)) {
    BuiltinServices services;
    services.window = &state_->window;
    services.record = [state = state_.get()](const CommandCall& call) { state->record_call(call); };
    services.open_dialog = [state = state_.get()](const DialogOptions&, DialogAnswer answer) {
        // A browser has no native dialog: the e2e build answers with what a test queued, any
        // other build as if the user cancelled.
        std::string queued = state->answer_dialog();
        std::vector<std::string> paths;
        if (auto value = json::parse(queued)) {
            if (const auto* s = value->get<std::string>()) paths.push_back(*s);
            if (const auto* list = value->get<json::Array>())
                for (const auto& item : *list)
                    if (const auto* p = item.get<std::string>()) paths.push_back(*p);
        }
        answer(std::move(paths));
    };
    // The bridge opens no links on the machine it serves: it only records them.
    services.open_url = [](const std::string&) -> Status { return {}; };
    state_->builtins = std::make_unique<StandardBuiltins>(context, std::move(services));
}

Bridge::~Bridge() {
    stop();
}

std::function<Status(const std::string&)> Bridge::recording_browser() const {
    return [weak = std::weak_ptr<State>(state_)](const std::string& url) -> Status {
        auto state = weak.lock();
        if (!state) return fail(ErrorKind::Io, "The bridge has ended.");
        std::lock_guard lock(state->test_mutex);
        state->opened_urls.push_back(url);
        return {};
    };
}

cloud::SaveDialog Bridge::save_dialog() const {
    // The account commands' save dialog answers like the others: a queued path, else cancelled.
    return [weak = std::weak_ptr<State>(state_)](
               const cloud::SaveDialogRequest&) -> Result<std::optional<std::filesystem::path>> {
        auto state = weak.lock();
        if (!state) return fail(ErrorKind::Io, "This window has no save dialog.");
        auto value = json::parse(state->answer_dialog());
        const std::string* path = value ? value->get<std::string>() : nullptr;
        if (path == nullptr) return std::nullopt;
        return std::filesystem::path(*path);
    };
}

Result<int> Bridge::start() {
    if (sodium_init() < 0) return fail(ErrorKind::Io, "libsodium could not be initialised");
    auto* state = state_.get();
    state->install_routes();
    auto port = state->server.start(state->options.port);
    if (!port) return std::unexpected(port.error());
    state->port = *port;
    state->running = true;
    state->sink_id = add_event_sink([state](std::string_view name, std::string_view payload) {
        state->broadcast(name, payload);
    });
    return *port;
}

void Bridge::stop() {
    if (!state_ || !state_->running) return;
    state_->running = false;
    remove_event_sink(state_->sink_id);
    state_->server.stop();
}

int Bridge::port() const {
    return state_->port;
}
const std::string& Bridge::token() const {
    return state_->token;
}
std::string Bridge::address() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->token;
}

int run_bridge(const AppContext& context, std::string_view identifier,
               std::span<const std::string> args, BridgeOptions options, HostServices core) {
    // The signals are taken by a waiting thread, so an interrupt ends the bridge in order.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    struct Exit {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<int> status;
    };
    auto exit = std::make_shared<Exit>();
    auto finish = [exit](int status) {
        std::lock_guard lock(exit->mutex);
        if (!exit->status) exit->status = status;
        exit->done.notify_all();
    };

    Bridge bridge(context, options);
    // A browser page has no tray and no global shortcut: the default facts.
    ShellHooks hooks;
    hooks.exit = finish;
    hooks.has_main_window = [] { return true; };
    // A browser has no system-wide keys, but a shortcut is still parsed, so a bad one is
    // refused with the same text as in the window.
    const auto quick_capture = [](std::optional<std::string_view> text) {
        return register_quick_capture(text, parse_only_shortcut_backend());
    };
    hooks.register_quick_capture = quick_capture;
    core.save_dialog = bridge.save_dialog();
    if (options.test_control) core.open_browser = bridge.recording_browser();
    core.desktop = DesktopHooks{{}, quick_capture};
    compose_core(std::move(core));
    register_shell_commands(context, hooks);
    auto port = bridge.start();
    if (!port) {
        spdlog::error("bridge: {}", port.error().detail);
        return 1;
    }
    setup(context, identifier, args, hooks);
    std::printf("serving %s\n", bridge.address().c_str());
    std::fflush(stdout);

    std::thread waiter([&signals, finish] {
        int signal = 0;
        sigwait(&signals, &signal);
        finish(0);
    });
    int status = 0;
    {
        std::unique_lock lock(exit->mutex);
        exit->done.wait(lock, [&] { return exit->status.has_value(); });
        status = *exit->status;
    }
    bridge.stop();
    // The waiter may still sit in sigwait; a signal to ourselves releases it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return status;
}

}  // namespace korvane::platform
