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

#include "config.hpp"
#include "dispatcher.hpp"
#include "lib.hpp"
#include "platform/asset_scope.hpp"
#include "platform/assets.hpp"
#include "platform/builtin_args.hpp"
#include "platform/builtins.hpp"
#include "platform/events.hpp"
#include "platform/ipc.hpp"
#include "platform/shortcut.hpp"

namespace korvane::platform {
namespace {

constexpr std::string_view kTokenHeader = "x-korvane-token";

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

// One open event stream.
struct EventClient {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> queue;
    bool closed = false;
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

std::string_view path_of(const std::string& target) {
    std::string_view t = target;
    return t.substr(0, t.find_first_of("?#"));
}

}  // namespace

struct Bridge::State {
    const AppContext& context;
    BridgeOptions options;
    std::string token = random_token();
    int port = 0;
    httplib::Server server;
    std::thread thread;
    FakeWindow window;
    std::unique_ptr<StandardBuiltins> builtins;
    int sink_id = 0;

    std::mutex clients_mutex;
    std::set<std::shared_ptr<EventClient>> clients;

    std::mutex test_mutex;
    std::deque<std::string> dialog_answers;  // JSON values, for the e2e build
    std::vector<std::string> call_log;       // {"cmd":..,"args":..} per call

    State(const AppContext& c, BridgeOptions o) : context(c), options(o) {}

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
        std::string entry = "{\"cmd\":" + json_quote(call.name) + ",\"args\":";
        auto args = BuiltinArgs::parse(call.args);
        entry += args ? (call.args.empty() ? "{}" : call.args) : json_quote(call.args);
        entry += "}";
        std::lock_guard lock(test_mutex);
        call_log.push_back(std::move(entry));
    }

    void broadcast(std::string_view name, std::string_view payload) {
        std::string message = "{\"event\":" + json_quote(name) +
                              ",\"payload\":" + std::string(payload.empty() ? "null" : payload) +
                              "}";
        std::lock_guard lock(clients_mutex);
        for (const auto& client : clients) {
            std::lock_guard client_lock(client->mutex);
            client->queue.push_back(message);
            client->ready.notify_all();
        }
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
    void install_routes();
};

void Bridge::State::handle_ipc(const httplib::Request& req, httplib::Response& res) {
    auto raw_name = path_of(req.target).substr(std::string_view("/ipc/").size());
    auto name = percent_decode(raw_name);
    if (!name) {
        res.status = 400;
        return;
    }
    CommandCall call;
    call.name = *name;
    if (call.name == "attachment_save") {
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
    route_call(context, std::move(call), CallOrigin{context.capability_window, true}, *builtins,
               [promise, answered](CommandReply reply) {
                   std::call_once(*answered, [&] { promise->set_value(reply_envelope(reply)); });
               });
    res.status = 200;
    res.set_content(future.get(), "application/json");
}

void Bridge::State::handle_events(const httplib::Request&, httplib::Response& res) {
    auto client = std::make_shared<EventClient>();
    {
        std::lock_guard lock(clients_mutex);
        clients.insert(client);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(client->mutex);
            if (client->queue.empty() && !client->closed)
                client->ready.wait_for(lock, std::chrono::seconds(15));
            if (client->closed) return false;
            std::string out;
            if (client->queue.empty()) out = ": keep-alive\n\n";
            while (!client->queue.empty()) {
                out += "data: " + client->queue.front() + "\n\n";
                client->queue.pop_front();
            }
            lock.unlock();
            return sink.write(out.data(), out.size());
        },
        [this, client](bool) {
            std::lock_guard lock(clients_mutex);
            clients.erase(client);
        });
}

void Bridge::State::handle_asset(const httplib::Request& req, httplib::Response& res) {
    auto encoded = path_of(req.target).substr(std::string_view("/asset/").size());
    auto file = resolve_asset_request(encoded);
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
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!allowed_origin(req)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        const auto path = path_of(req.target);
        const bool needs_token = path.starts_with("/ipc/") || path == "/events" ||
                                 path.starts_with("/asset/") || path.starts_with("/test/");
        if (needs_token && !has_token(req)) {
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
        server.Get("/test/calls", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(test_mutex);
            std::string out = "[";
            for (std::size_t i = 0; i < call_log.size(); ++i) {
                if (i) out += ',';
                out += call_log[i];
            }
            res.set_content(out + "]", "application/json");
        });
    }

    // Everything else is the embedded front end.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto served = serve_asset(context, path_of(req.target));
        if (!served) {
            res.status = 404;
            return;
        }
        if (served->csp) res.set_header("Content-Security-Policy", *served->csp);
        res.set_content(std::move(served->body), served->mime);
    });
}

Bridge::Bridge(const AppContext& context, BridgeOptions options)
    : state_(std::make_unique<State>(context, options)) {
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

Result<int> Bridge::start() {
    if (sodium_init() < 0) return fail(ErrorKind::Io, "libsodium could not be initialised");
    auto* state = state_.get();
    state->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    state->install_routes();
    int port =
        state->options.port == 0
            ? state->server.bind_to_any_port("127.0.0.1")
            : (state->server.bind_to_port("127.0.0.1", state->options.port) ? state->options.port
                                                                            : -1);
    if (port <= 0)
        return fail(ErrorKind::Io,
                    "cannot listen on 127.0.0.1:" + std::to_string(state->options.port));
    state->port = port;
    state->sink_id = add_event_sink([state](std::string_view name, std::string_view payload) {
        state->broadcast(name, payload);
    });
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // A stop before the loop runs would be lost, so start only returns once it does.
    for (int i = 0; i < 5000 && !state->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

void Bridge::stop() {
    if (!state_ || !state_->thread.joinable()) return;
    remove_event_sink(state_->sink_id);
    {
        std::lock_guard lock(state_->clients_mutex);
        for (const auto& client : state_->clients) {
            std::lock_guard client_lock(client->mutex);
            client->closed = true;
            client->ready.notify_all();
        }
    }
    state_->server.stop();
    state_->thread.join();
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
               std::span<const std::string> args, BridgeOptions options) {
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
    ShellHooks hooks;
    hooks.exit = finish;
    hooks.has_main_window = [] { return true; };
    // A browser has no system-wide keys, but a shortcut is still parsed, so a bad one is
    // refused with the same text as in the window.
    const auto quick_capture = [](std::optional<std::string_view> text) {
        return register_quick_capture(text, parse_only_shortcut_backend());
    };
    hooks.register_quick_capture = quick_capture;
    set_desktop_hooks(DesktopHooks{{}, quick_capture});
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
    set_desktop_hooks({});
    // The waiter may still sit in sigwait; a signal to ourselves releases it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return status;
}

}  // namespace korvane::platform
