// The native dialogs the page asks for (open a file or folder, the account's save dialog) and
// links handed to the desktop's opener.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "cloud/commands/frame.hpp"
#include "platform/builtins.hpp"
#include "platform/gtk/window.hpp"

namespace korvane::platform::gtk {

void open_dialog(Host* host, const DialogOptions& options, DialogAnswer answer);

// Shown on the main thread while the calling command's task waits for the choice.
Result<std::optional<std::filesystem::path>> save_dialog(Host* host,
                                                         const cloud::SaveDialogRequest& request);

Status open_url(Host* host, const std::string& url);

}  // namespace korvane::platform::gtk
