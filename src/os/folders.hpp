// Where the application keeps its data and logs, and the user's own folders (XDG layout).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace korvane::os {

namespace fs = std::filesystem;

// Names the data and log folders. Both programs share one core, so the end-to-end program sets
// its own identifier at start-up and never meets the normal application's files. Set once by the
// entry point, before logging exists, as every module's folder lookups default to it.
inline constexpr std::string_view kAppIdentifier = "com.korvane.app";
void set_app_identifier(std::string_view identifier);
std::string_view app_identifier();

// $XDG_CONFIG_HOME/{app} (default ~/.config/{app}); not created here. `Io` when neither
// variable gives an absolute folder.
Result<fs::path> app_data_dir(std::string_view app_id = app_identifier());

// $XDG_STATE_HOME/{app}/logs (default ~/.local/state/{app}/logs); not created here.
std::optional<fs::path> logs_dir(std::string_view app_id = app_identifier());

// $XDG_DATA_HOME (default ~/.local/share).
std::optional<fs::path> data_home_dir();

// The XDG user folder DOCUMENTS from user-dirs.dirs, when it names an existing folder.
std::optional<fs::path> documents_dir();

// $HOME, when it names an existing folder.
std::optional<fs::path> profile_dir();

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file, "$HOME" expanded.
std::optional<fs::path> parse_user_dirs_documents(std::string_view text, const fs::path& home);

}  // namespace korvane::os
