// Showing a path in the desktop's file manager, the operating-system version text, and
// whether a vault's file system folds letter case.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::os {

namespace fs = std::filesystem;

// The programs a reveal runs, each as an argument vector (never through a shell).
// `show_item` asks the file manager over D-Bus to select a file in its folder; it is
// empty for folders. `open_folder` opens a folder, and is the fallback when the first
// is empty or fails. Only folders are ever handed to the opener, never files.
struct RevealCommands {
    std::vector<std::string> show_item;
    std::vector<std::string> open_folder;
};

RevealCommands reveal_commands(const fs::path& path);

// Shows `path` (a regular file selected in its folder, a folder opened). Waits only for
// the D-Bus call; the file manager runs on its own. `Io` when nothing could be started.
Status reveal_in_explorer(const fs::path& path);

// "file://" and the absolute path, every byte but unreserved ones and '/' percent-encoded.
std::string file_uri(const fs::path& absolute_path);

// Opens an http or https address with the desktop's default handler (xdg-open), or hands it to
// `opener` when one is given (the end-to-end build's tests play the browser). `Validation` for
// any other address, `Io` when the handler cannot be started.
Status open_in_browser(const std::string& url,
                       const std::function<Status(const std::string&)>& opener = {});

// Starts a program without waiting for it; it is reaped in the background.
Status spawn_detached(const std::vector<std::string>& argv);
// Runs a program with its output discarded and answers its exit status.
Result<int> run_and_wait(const std::vector<std::string>& argv);

// "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)" from /etc/os-release and uname
// for "linux"; "unknown" for any other kind or when neither source answers.
std::string os_version_text(std::string_view os_kind);
// PRETTY_NAME (else NAME and VERSION) of an os-release text.
std::string os_release_name(std::string_view os_release);
std::string format_os_version(std::string_view distribution, std::string_view kernel_release);

}  // namespace korvane::os
