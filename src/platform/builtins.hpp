// The shell's built-in commands that the page uses (window controls, events, the folder and file
// dialog, the documents folder, opening links), over a window backend that each host provides.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_context.hpp"
#include "platform/ipc.hpp"

namespace korvane::platform {

using Rgba = std::array<std::uint8_t, 4>;

class WindowBackend {
  public:
    virtual ~WindowBackend() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool is_maximized() = 0;
    virtual bool is_visible() = 0;
    virtual void start_dragging() = 0;
    // Closes the window for good (the application then ends).
    virtual void destroy() = 0;
    virtual void set_background_color(Rgba color) = 0;
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

// The chosen paths; empty when the user cancelled.
using DialogAnswer = std::function<void(std::vector<std::string>)>;

struct BuiltinServices {
    WindowBackend* window = nullptr;
    std::function<void(const DialogOptions&, DialogAnswer)> open_dialog;
    std::function<Status(const std::string& url)> open_url;  // after the scope check
    // Every built-in call, for the end-to-end build's call log.
    std::function<void(const CommandCall&)> record;
};

class StandardBuiltins : public BuiltinCommands {
  public:
    StandardBuiltins(const AppContext& context, BuiltinServices services);
    bool run(const CommandCall& call, const CallOrigin& origin, ReplyFn reply) override;

    // The window manager's close button: asks the page while it listens, else closes.
    void request_close();

  private:
    const AppContext& context_;
    BuiltinServices services_;
};

// "#0F0F0E", "#0f0f0e80", [r, g, b(, a)] or {red, green, blue(, alpha)}.
std::optional<Rgba> parse_color_arg(std::string_view args_json);

// The dialog's answer as the page expects it: null, a path, or a list of paths.
std::string dialog_answer_json(const DialogOptions& options, const std::vector<std::string>& paths);

}  // namespace korvane::platform
