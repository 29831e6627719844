// Where the Dropbox client goes and which app it signs in as. The app key is a setting of the
// build (none ships in the source), which "dropbox.json" in the application's config folder
// overrides for a user who registered an app of their own; the addresses default to the public
// service. The end-to-end build also reads them from the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace korvane::sync {

inline constexpr std::string_view kDropboxSettingsFile = "dropbox.json";

struct DropboxSettings {
    std::string app_key;  // empty when not set up
    std::string api_base = "https://api.dropboxapi.com";
    std::string content_base = "https://content.dropboxapi.com";
    std::string auth_base = "https://www.dropbox.com";
    std::filesystem::path file;  // where the settings are read from, for messages
};

// The build's app key, then {"appKey", "apiUrl", "contentUrl", "authUrl"} from the file (a
// missing file gives the defaults), then, with `from_environment`, KORVANE_DROPBOX_APP_KEY,
// KORVANE_DROPBOX_API_URL, KORVANE_DROPBOX_CONTENT_URL and KORVANE_DROPBOX_AUTH_URL. An address
// must be https, or http to this machine when `from_environment` (the end-to-end build); anything
// else is `Validation`.
Result<DropboxSettings> read_dropbox_settings(
    const std::optional<std::filesystem::path>& config_dir, bool from_environment);
// The same over the given built-in app key (empty: none).
Result<DropboxSettings> read_dropbox_settings(
    const std::optional<std::filesystem::path>& config_dir, bool from_environment,
    std::string_view built_in_app_key);

// The settings of this process: the app's config folder, the environment in the e2e build.
Result<DropboxSettings> dropbox_settings();

// `NotConfigured` "Dropbox is not configured in this build" (with where a user's own app key
// goes) when the app key is missing.
Status require_dropbox_app_key(const DropboxSettings& settings);

}  // namespace korvane::sync
