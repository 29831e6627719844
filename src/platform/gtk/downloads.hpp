// Downloads started by the page: WebKitGTK saves nothing by itself, so the window asks where
// to save each file the page offers, and refuses downloads the page did not make.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

namespace korvane::platform {

struct DownloadHooks {
    // Whether the view shows the application's own page.
    std::function<bool(WebKitWebView*)> shows_app_page;
    std::function<GtkWindow*()> parent;
    // The self test saves here without a dialog and hears of the saved file (empty on failure).
    std::filesystem::path unattended_folder;
    std::function<void(const std::filesystem::path&)> unattended_done;
};

// Connects the context's downloads; the hooks live as long as the program.
void install_download_handling(WebKitWebContext* context, DownloadHooks hooks);

// For "decide-policy": a navigation of the app's page to an object or inline data it made is
// turned into a download (the page's way of offering a file). True when it was.
bool route_page_download(WebKitPolicyDecision* decision, const char* uri, bool page_is_local);

}  // namespace korvane::platform
