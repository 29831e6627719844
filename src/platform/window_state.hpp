// The size, position and maximised state of each window between runs (`.window-state.json`
// in the application-data folder). Visibility, decorations and full screen are never kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace korvane::platform {

struct WindowState {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool has_position = false;
    bool maximized = false;
};

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// `wanted` made to fit in the screen's free area `area`, no smaller than `minimum`: a window
// larger than a small screen would put its title bar or its edges out of reach. An unknown area
// (zero) leaves the size as it is.
WindowSize fit_window_size(WindowSize wanted, WindowSize minimum, WindowSize area);

// The saved state of the window `label`; nothing when the file is missing or unreadable.
std::optional<WindowState> read_window_state(const std::filesystem::path& file,
                                             std::string_view label);

// Replaces the entry of `label`, keeping the other windows' entries.
Status write_window_state(const std::filesystem::path& file, std::string_view label,
                          const WindowState& state);

}  // namespace korvane::platform
