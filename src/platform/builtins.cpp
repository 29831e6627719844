/*
 * Answers the page's `plugin:` calls and turns a close request into either a page event or the end
 * of the window. The argument text is parsed up front, then the name is matched family by family:
 * events, opener, path, dialog, window. A branch replies itself or, for the plain window actions,
 * falls through to one shared ok at the end. The dialog differs in time: it gets `reply` to use
 * when its answer comes.
 */
#include "platform/builtins.hpp"

#include <filesystem>

#include "base/json/json.hpp"
#include "base/text/ascii.hpp"
#include "commands/events.hpp"
#include "os/folders.hpp"
#include "platform/builtin_args.hpp"

namespace korvane::platform {
namespace {

constexpr std::string_view kCloseRequested = "close-requested";

CommandReply ok(std::string json = "null") {
    return {true, std::move(json)};
}

// Two digits make one channel, so "#0f0f0e80" gives 15, 15, 14, 128, while six digits run the loop
// three times and leave alpha at 255. One bad digit rejects the whole text.
std::optional<Rgba> parse_hex_color(std::string_view text) {
    if (!text.starts_with('#')) return std::nullopt;
    text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    Rgba color{0, 0, 0, 255};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        int hi = ascii_hex_value(text[2 * i]), lo = ascii_hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        color[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return color;
}

}  // namespace

// Reads `color` as text first and as numbers only when it is no text; a malformed hex text is
// refused without trying the list.
std::optional<Rgba> parse_color_arg(std::string_view args_json) {
    auto args = BuiltinArgs::parse(args_json);
    if (!args) return std::nullopt;
    if (auto text = args->string("color")) return parse_hex_color(*text);
    if (auto list = args->numbers("color")) {
        if (list->size() < 3 || list->size() > 4) return std::nullopt;
        Rgba color{0, 0, 0, 255};
        for (std::size_t i = 0; i < list->size(); ++i) {
            double v = (*list)[i];
            // Written as a negation so that NaN, which fails both comparisons, is refused too; the
            // cast below is undefined for values that do not fit a byte. Fractions are cut off:
            // 127.9 becomes 127.
            if (!(v >= 0 && v <= 255)) return std::nullopt;
            color[i] = static_cast<std::uint8_t>(v);
        }
        return color;
    }
    return std::nullopt;
}

std::string dialog_answer_json(const DialogOptions& options,
                               const std::vector<std::string>& paths) {
    // Comes before the test of `multiple`, so a cancelled list dialog answers null as well, not
    // [].
    if (paths.empty()) return "null";
    if (!options.multiple) return json_quote(paths.front());
    return json::to_string(paths);
}

StandardBuiltins::StandardBuiltins(const AppContext& context, BuiltinServices services)
    : context_(context), services_(std::move(services)) {}

void StandardBuiltins::request_close() {
    // While the page listens it decides (quit flow, hide to tray); otherwise the window closes.
    if (has_listener(kCloseRequested)) {
        (void)emit(kCloseRequested, "null");
    } else if (services_.window) {
        services_.window->destroy();
    }
}

// True means the call is dealt with and `reply` has been used or handed to the dialog; false means
// `reply` was left untouched, so the call can still be answered by the caller.
bool StandardBuiltins::run(const CommandCall& call, const CallOrigin&, ReplyFn reply) {
    // Runs before the arguments are looked at, so malformed calls and those turned down with false
    // are recorded as well.
    if (services_.record) services_.record(call);
    const std::string_view cmd = call.name;
    auto args = BuiltinArgs::parse(call.args);
    if (!args) {
        reply(shell_error("invalid args for command " + call.name + ": " + args.error()));
        return true;
    }
    auto* window = services_.window;

    if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
        auto event = args->string("event");
        if (!event || !is_valid_event_name(*event)) {
            reply(shell_error("invalid args `event` for command `" + std::string(cmd.substr(13)) +
                              "`: expected a valid event name"));
            return true;
        }
        // The bar matters: `unlisten` also ends in `listen`.
        if (cmd.ends_with("|listen")) {
            note_listen(*event);
        } else {
            note_unlisten(*event);
        }
        reply(ok());
        return true;
    }
    if (cmd == "plugin:opener|open_url") {
        auto url = args->string("url");
        if (!url) {
            reply(shell_error("invalid args `url` for command `open_url`: expected a string"));
            return true;
        }
        // Has to stay ahead of the opener, which expects an address that passed this check; the
        // result holds the refusal text, or nothing when the address is allowed.
        if (auto refused = check_open_url(context_, *url)) {
            reply(shell_error(std::move(*refused)));
            return true;
        }
        Status opened = services_.open_url ? services_.open_url(*url) : Status{};
        reply(opened ? ok() : shell_error(opened.error().detail));
        return true;
    }
    if (cmd == "plugin:path|resolve_directory") {
        // The page asks for the documents folder (the fallback vault location).
        auto directory = args->string("directory");
        if (!directory || (*directory != "Document" && *directory != "document")) {
            reply(shell_error("unsupported directory kind"));
            return true;
        }
        auto found = os::documents_dir();
        if (!found) found = os::profile_dir();
        if (!found) {
            reply(shell_error("unknown path"));
            return true;
        }
        std::filesystem::path path = *found;
        // Appending an empty path would leave a trailing separator on the directory, hence the
        // test.
        if (auto sub = args->string("path"); sub && !sub->empty()) path /= *sub;
        reply(ok(json_quote(path.string())));
        return true;
    }
    if (cmd == "plugin:dialog|open") {
        DialogOptions options;
        options.directory = args->boolean("directory").value_or(false);
        options.multiple = args->boolean("multiple").value_or(false);
        options.title = args->string("title");
        options.default_path = args->string("defaultPath");
        for (auto& [name, extensions] : args->filters("filters"))
            options.filters.push_back({name, extensions});
        // A host without a dialog answers null, the same as a cancelled one.
        if (!services_.open_dialog) {
            reply(ok());
            return true;
        }
        // Both captures are copies, since the answer may come after this call has returned and its
        // locals are gone.
        services_.open_dialog(options, [options, reply](std::vector<std::string> paths) {
            reply(ok(dialog_answer_json(options, paths)));
        });
        return true;
    }

    // The null test here covers the `window->` calls below.
    if (!cmd.starts_with("plugin:window|") || !window) return false;
    const std::string_view op = cmd.substr(std::string_view("plugin:window|").size());
    if (op == "show") {
        window->show();
    } else if (op == "hide") {
        window->hide();
    } else if (op == "set_focus") {
        window->set_focus();
    } else if (op == "minimize") {
        window->minimize();
    } else if (op == "maximize") {
        window->maximize();
    } else if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
        if (window->is_maximized()) {
            window->unmaximize();
        } else {
            window->maximize();
        }
    } else if (op == "is_maximized") {
        reply(ok(window->is_maximized() ? "true" : "false"));
        return true;
    } else if (op == "is_visible") {
        reply(ok(window->is_visible() ? "true" : "false"));
        return true;
    } else if (op == "start_dragging") {
        window->start_dragging();
    } else if (op == "close") {
        // May only ask the page: with a close listener the window can still be open when the ok
        // below goes out. `destroy` skips that question.
        request_close();
    } else if (op == "destroy") {
        window->destroy();
    } else if (op == "set_background_color") {
        auto color = parse_color_arg(call.args);
        if (!color) {
            reply(shell_error(
                "invalid args `color` for command `set_background_color`: expected a colour"));
            return true;
        }
        window->set_background_color(*color);
    } else {
        return false;
    }
    reply(ok());
    return true;
}

}  // namespace korvane::platform
