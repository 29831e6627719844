// Where the Google Drive client finds its OAuth client values and the service addresses. The
// client values are settings of the build (none ship in the source); "google-drive.json" in the
// application's config folder overrides them for a user who registered an app of their own, and
// environment variables (for tests) take precedence over the file.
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

struct GoogleClientValues {
    std::string id;
    std::string secret;
};

// The client values this program was built with, when the build set both.
std::optional<GoogleClientValues> built_in_google_client();

// "google-drive.json" in the application's config folder.
inline constexpr std::string_view kGoogleSettingsFile = "google-drive.json";

// The build's client values, then the settings from `folder`'s "google-drive.json" (missing
// file: defaults) and the variables
// KORVANE_GOOGLE_CLIENT_ID, KORVANE_GOOGLE_CLIENT_SECRET, KORVANE_GOOGLE_AUTH_URL,
// KORVANE_GOOGLE_TOKEN_URL, KORVANE_GOOGLE_API_URL, KORVANE_GOOGLE_UPLOAD_URL and
// KORVANE_GOOGLE_USERINFO_URL. An address that is not https is refused (`Validation`), except
// plain http to this machine in the end-to-end build. The client values are not checked here.
Result<GoogleClientSettings> read_google_settings(const std::filesystem::path& folder);
// The same over the given built-in client values.
Result<GoogleClientSettings> read_google_settings(
    const std::filesystem::path& folder, const std::optional<GoogleClientValues>& built_in);
// The same from the application's config folder.
Result<GoogleClientSettings> google_settings();

// The client id and secret, or `NotConfigured` "Google Drive is not configured in this build"
// (with where a user's own app goes) when either is missing.
Result<GoogleClientValues> google_client_values(const GoogleClientSettings& settings);

}  // namespace korvane::sync
