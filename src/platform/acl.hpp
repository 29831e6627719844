// Which built-in commands a page may call, from the generated grant table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app_context.hpp"

namespace korvane::platform {

// Where a call comes from: the label of the calling window and whether the page is one of the
// application's own (served from the embedded files).
struct CallOrigin {
    std::string_view window_label;
    bool local = true;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

inline bool is_builtin_command(std::string_view cmd) {
    return cmd.starts_with(kPluginPrefix);
}

// Nothing when the call may run, else the text the caller's call fails with. Own commands from
// the application's pages are never checked.
std::optional<std::string> check_command(const AppContext& context, std::string_view cmd,
                                         const CallOrigin& origin);

// The number of grants for a built-in command (0 when it is not granted).
int grant_count(const AppContext& context, std::string_view cmd);

// Nothing when the opener may open `url`, else "Not allowed to open url " + url.
std::optional<std::string> check_open_url(const AppContext& context, std::string_view url);

// A glob where '*' matches any run of characters and '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace korvane::platform
