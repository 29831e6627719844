/*
 * Builds the Google Drive client settings in layers: built-in client values and default addresses
 * first, then the JSON file, then environment variables, each later layer replacing single values.
 * The table kFields ties a setting's file key and variable to its struct member, so both reading
 * passes and the address check loop over the same rows. Addresses are checked once, after the last
 * layer. Whether the client values are present is not checked while reading but in
 * google_client_values(), which the sign-in calls before using them.
 */
#include "sync/providers/gdrive/settings.hpp"

#include <cstdlib>

#include "base/fs/fsutil.hpp"
#include "base/json/json.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/api.hpp"
#include "cloud/kdf.hpp"
#include "os/folders.hpp"

#ifndef KORVANE_BUILD_GOOGLE_CLIENT_ID
// The build may define this itself; the fallback keeps the file compiling when it does not.
#define KORVANE_BUILD_GOOGLE_CLIENT_ID ""
#endif
#ifndef KORVANE_BUILD_GOOGLE_CLIENT_SECRET
#define KORVANE_BUILD_GOOGLE_CLIENT_SECRET ""
#endif

namespace korvane::sync {
namespace {

constexpr std::string_view kBuildClientId = KORVANE_BUILD_GOOGLE_CLIENT_ID;
constexpr std::string_view kBuildClientSecret = KORVANE_BUILD_GOOGLE_CLIENT_SECRET;

// One setting. Exactly one of the two member pointers is set in a row, and apply() chooses its
// target by that; a row with neither would make it write through a null member pointer.
struct Field {
    std::string_view key;  // in the settings file
    const char* variable;
    std::string GoogleClientSettings::*address = nullptr;  // null for the client values
    std::optional<std::string> GoogleClientSettings::*value = nullptr;
};

constexpr Field kFields[] = {
    {"clientId", "KORVANE_GOOGLE_CLIENT_ID", nullptr, &GoogleClientSettings::client_id},
    {"clientSecret", "KORVANE_GOOGLE_CLIENT_SECRET", nullptr, &GoogleClientSettings::client_secret},
    {"authUrl", "KORVANE_GOOGLE_AUTH_URL", &GoogleClientSettings::auth_base},
    {"tokenUrl", "KORVANE_GOOGLE_TOKEN_URL", &GoogleClientSettings::token_base},
    {"apiUrl", "KORVANE_GOOGLE_API_URL", &GoogleClientSettings::api_base},
    {"uploadUrl", "KORVANE_GOOGLE_UPLOAD_URL", &GoogleClientSettings::upload_base},
    {"userinfoUrl", "KORVANE_GOOGLE_USERINFO_URL", &GoogleClientSettings::userinfo_base},
};

std::string without_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

bool allowed_address(std::string_view url) {
    if (url.size() > 8 && ascii_iequals(url.substr(0, 8), "https://")) return true;
    return cloud::cloud_e2e_build() && cloud::is_loopback_http(url);
}

void apply(GoogleClientSettings& settings, const Field& field, std::string_view text) {
    const std::string_view trimmed = unicode::trim(text);
    // Blank text counts as not set: the value from the earlier layer stays, so a variable holding
    // only spaces cannot erase what the file gave.
    if (trimmed.empty()) return;
    if (field.value)
        settings.*field.value = std::string(trimmed);
    else
        settings.*field.address = without_trailing_slashes(trimmed);
}

}  // namespace

std::optional<GoogleClientValues> built_in_google_client() {
    // Half a pair is treated as none.
    if (kBuildClientId.empty() || kBuildClientSecret.empty()) return std::nullopt;
    return GoogleClientValues{std::string(kBuildClientId), std::string(kBuildClientSecret)};
}

Result<GoogleClientSettings> read_google_settings(const std::filesystem::path& folder) {
    return read_google_settings(folder, built_in_google_client());
}

Result<GoogleClientSettings> read_google_settings(
    const std::filesystem::path& folder, const std::optional<GoogleClientValues>& built_in) {
    GoogleClientSettings settings;
    // Client values are seeded one by one and can be overridden one by one: a file with only
    // "clientId" keeps the built-in secret.
    if (built_in) {
        settings.client_id = built_in->id;
        settings.client_secret = built_in->secret;
    }
    const std::filesystem::path file = folder / kGoogleSettingsFile;
    const std::string shown = file.string();
    if (auto text = read_whole_file(file)) {
        auto parsed = json::parse(*text);
        // Text that does not parse and valid JSON of another type, such as an array, both end
        // here; only the first has a parser message to append.
        if (!parsed || !parsed->get<json::Object>())
            return fail(ErrorKind::Validation,
                        "The Google Drive settings in " + shown + " are not a JSON object" +
                            (parsed ? std::string() : ": " + parsed.error().text()));
        for (const Field& field : kFields) {
            const json::Value* member = parsed->find(field.key);
            // An explicit null is the same as a missing key, while a number or a boolean is an
            // error.
            if (member == nullptr || member->is_null()) continue;
            const std::string* value = member->get<std::string>();
            if (value == nullptr)
                return fail(ErrorKind::Validation, "The Google Drive setting \"" +
                                                       std::string(field.key) + "\" in " + shown +
                                                       " must be a string.");
            apply(settings, field, *value);
        }
    } else if (text.error() != ENOENT) {
        // Only a missing file means defaults. Any other read error is reported, so that a user's
        // own settings are not silently ignored.
        return fail(io_error("Could not read " + shown, text.error()));
    }
    // Runs after the file so that variables win. One that is not valid UTF-8 is skipped without an
    // error.
    for (const Field& field : kFields) {
        const char* raw = std::getenv(field.variable);
        if (raw != nullptr && is_valid_utf8(raw)) apply(settings, field, raw);
    }
    // Checking the final values means a refused address in the file does no harm when a variable
    // replaces it with an allowed one.
    for (const Field& field : kFields) {
        if (!field.address) continue;
        const std::string& address = settings.*field.address;
        if (!allowed_address(address))
            return fail(ErrorKind::Validation,
                        "The Google Drive address \"" + std::string(field.key) + "\" (" +
                            redact_url(address) + ") must start with https://.");
    }
    return settings;
}

Result<GoogleClientSettings> google_settings() {
    const std::filesystem::path folder = TRY(os::app_data_dir());
    return read_google_settings(folder);
}

Result<GoogleClientValues> google_client_values(const GoogleClientSettings& settings) {
    // Presence is enough to test for values read from the file or a variable, since apply() stores
    // no blank text.
    if (!settings.client_id || !settings.client_secret)
        return fail(ErrorKind::NotConfigured,
                    "Google Drive is not configured in this build; to use a Google app of your "
                    "own, set \"clientId\" and \"clientSecret\" in " +
                        std::string(kGoogleSettingsFile) + " in the application's config folder.");
    return GoogleClientValues{*settings.client_id, *settings.client_secret};
}

}  // namespace korvane::sync
