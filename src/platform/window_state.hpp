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

// The saved state of the window `label`; nothing when the file is missing or unreadable.
std::optional<WindowState> read_window_state(const std::filesystem::path& file,
                                             std::string_view label);

// Replaces the entry of `label`, keeping the other windows' entries.
Status write_window_state(const std::filesystem::path& file, std::string_view label,
                          const WindowState& state);

}  // namespace korvane::platform
