// Where the Google Drive client finds its OAuth client values and the service addresses. None
// ship in the source: they are read at run time from "google-drive.json" in the application's
// config folder, and environment variables (for tests) take precedence over the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace korvane::sync {

struct GoogleClientSettings {
    std::optional<std::string> client_id;
    std::optional<std::string> client_secret;
    // Service addresses without a trailing slash; the fixed paths are appended to them.
    std::string auth_base = "https://accounts.google.com";
    std::string token_base = "https://oauth2.googleapis.com";
    std::string api_base = "https://www.googleapis.com";
    std::string upload_base = "https://www.googleapis.com";
    std::string userinfo_base = "https://www.googleapis.com";
};

// "google-drive.json" in the application's config folder.
inline constexpr std::string_view kGoogleSettingsFile = "google-drive.json";

// The settings from `folder`'s "google-drive.json" (missing file: defaults) and the variables
// KORVANE_GOOGLE_CLIENT_ID, KORVANE_GOOGLE_CLIENT_SECRET, KORVANE_GOOGLE_AUTH_URL,
// KORVANE_GOOGLE_TOKEN_URL, KORVANE_GOOGLE_API_URL, KORVANE_GOOGLE_UPLOAD_URL and
// KORVANE_GOOGLE_USERINFO_URL. An address that is not https is refused (`Validation`), except
// plain http to this machine in the end-to-end build. The client values are not checked here.
Result<GoogleClientSettings> read_google_settings(const std::filesystem::path& folder);
// The same from the application's config folder.
Result<GoogleClientSettings> google_settings();

// The client id and secret, or `Validation` naming what to set when either is missing.
struct GoogleClientValues {
    std::string id;
    std::string secret;
};
Result<GoogleClientValues> google_client_values(const GoogleClientSettings& settings);

}  // namespace korvane::sync
