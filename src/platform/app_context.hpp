// The application context: identity, the main window, the security policy and the resolved
// grants of the page's built-in commands. The data are generated from app/ at build time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::platform {

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view e2e_identifier;  // the identifier of the end-to-end test build
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string_view pre_release;
    std::string_view build_metadata;
};

struct PackageInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view short_name;
};

struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    double narrow_width = 0;  // the size that --phone and --mobile ask for
    double narrow_height = 0;
    bool center = false;
    bool visible = true;
    bool decorations = true;
    bool drag_drop_enabled = true;
    bool shadow = true;
    bool resizable = true;
    bool focus = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    std::array<std::uint8_t, 4> background{};  // red, green, blue, alpha
};

// One granted built-in command; every grant of this application is for the application's own
// pages, in the windows matching `window_pattern`.
struct CommandGrantRow {
    std::string_view command;  // "plugin:window|show"
    int grants = 0;
    std::string_view window_pattern;
};

struct ScopeRow {
    std::string_view plugin;
    std::string_view url_pattern;  // allowed URL glob, as "https://*"
};

struct AppContext {
    AppIdentity identity;
    PackageInfo package;
    WindowConfig window;
    std::string_view csp;  // the policy before the shell adds its script hashes
    std::string_view capability_window;
    std::span<const CommandGrantRow> grants;  // sorted by command
    std::span<const ScopeRow> global_scopes;
    int permission_manifests = 0;
    int permission_count = 0;
};

// Built once from the generated tables; never changes.
const AppContext& generated_context();

}  // namespace korvane::platform
