/*
 * Builds the Dropbox settings by layering sources, later ones winning: the defaults, the built-in
 * app key, the JSON file and, when asked, environment variables. The addresses are normalised and
 * checked once, after the last layer, so a bad address is refused whichever source it came from.
 * dropbox_settings picks the folder and the environment flag for the running process. A missing
 * app key is not an error while reading; require_dropbox_app_key reports it when a sign-in starts.
 */
#include "sync/providers/dropbox/settings.hpp"

#include <cstdlib>

#include "base/fs/fsutil.hpp"
#include "base/json/json.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/api.hpp"
#include "cloud/kdf.hpp"
#include "os/folders.hpp"

#ifndef KORVANE_BUILD_DROPBOX_APP_KEY
#define KORVANE_BUILD_DROPBOX_APP_KEY ""
#endif

namespace korvane::sync {
namespace {

constexpr std::string_view kBuildAppKey = KORVANE_BUILD_DROPBOX_APP_KEY;

std::string trimmed_base(std::string_view value) {
    std::string out(unicode::trim(value));
    while (out.ends_with('/')) out.pop_back();
    return out;
}

std::optional<std::string> env_value(const char* name) {
    const char* raw = std::getenv(name);
    // A variable that is unset, blank or not valid UTF-8 counts as absent, so it cannot wipe out a
    // value from the file or the build. Validity is tested first because trimming works on text.
    if (raw == nullptr || !is_valid_utf8(raw) || unicode::trim(raw).empty()) return std::nullopt;
    return std::string(unicode::trim(raw));
}

Status check_base(std::string_view key, const std::string& value, bool allow_loopback_http) {
    // The scheme alone is 8 characters, so a longer value must have something after it. Plain http
    // passes only with allow_loopback_http and an address that is_loopback_http accepts.
    const bool https = value.size() > 8 && value.starts_with("https://");
    if (https || (allow_loopback_http && cloud::is_loopback_http(value))) return {};
    return fail(ErrorKind::Validation,
                "The Dropbox setting \"" + std::string(key) + "\" must be an https address.");
}

}  // namespace

Result<DropboxSettings> read_dropbox_settings(
    const std::optional<std::filesystem::path>& config_dir, bool from_environment) {
    return read_dropbox_settings(config_dir, from_environment, kBuildAppKey);
}

Result<DropboxSettings> read_dropbox_settings(
    const std::optional<std::filesystem::path>& config_dir, bool from_environment,
    std::string_view built_in_app_key) {
    DropboxSettings out;
    out.app_key = std::string(built_in_app_key);
    if (config_dir) {
        // Recorded before the read, so messages can name the path even when the file does not
        // exist yet.
        out.file = *config_dir / kDropboxSettingsFile;
        auto text = read_whole_file(out.file);
        // ENOENT is the one read error that is tolerated; a file that exists but cannot be read
        // stops here instead of silently giving the defaults.
        if (!text && text.error() != ENOENT)
            return fail(io_error("Reading dropbox.json", text.error()));
        if (text) {
            auto parsed = json::parse(*text);
            if (!parsed || parsed->get<json::Object>() == nullptr)
                return fail(ErrorKind::Validation,
                            "dropbox.json in the settings folder is not a JSON object.");
            const std::pair<const char*, std::string*> keys[] = {{"appKey", &out.app_key},
                                                                 {"apiUrl", &out.api_base},
                                                                 {"contentUrl", &out.content_base},
                                                                 {"authUrl", &out.auth_base}};
            // Each key writes straight into its field of out. A missing key or a null keeps the
            // earlier value, while a number, list or other type is an error.
            for (const auto& [key, field] : keys) {
                const json::Value* v = parsed->find(key);
                if (v == nullptr || v->is_null()) continue;
                const auto* s = v->get<std::string>();
                if (s == nullptr)
                    return fail(ErrorKind::Validation,
                                "The Dropbox setting \"" + std::string(key) + "\" must be a text.");
                // A blank value in the file leaves the build's value in place.
                if (!unicode::trim(*s).empty()) *field = std::string(unicode::trim(*s));
            }
        }
    }
    if (from_environment) {
        const std::pair<const char*, std::string*> vars[] = {
            {"KORVANE_DROPBOX_APP_KEY", &out.app_key},
            {"KORVANE_DROPBOX_API_URL", &out.api_base},
            {"KORVANE_DROPBOX_CONTENT_URL", &out.content_base},
            {"KORVANE_DROPBOX_AUTH_URL", &out.auth_base}};
        for (const auto& [name, field] : vars)
            if (auto value = env_value(name)) *field = *value;
    }
    // Done after the layers are merged, since the checks below and the later path joins both need
    // the final, slash-free form.
    out.api_base = trimmed_base(out.api_base);
    out.content_base = trimmed_base(out.content_base);
    out.auth_base = trimmed_base(out.auth_base);
    TRY(check_base("apiUrl", out.api_base, from_environment));
    TRY(check_base("contentUrl", out.content_base, from_environment));
    TRY(check_base("authUrl", out.auth_base, from_environment));
    return out;
}

Result<DropboxSettings> dropbox_settings() {
    auto dir = os::app_data_dir();
    // Without an application folder the file step is skipped and the settings come from the other
    // sources.
    return read_dropbox_settings(dir ? std::optional(*dir) : std::nullopt,
                                 cloud::cloud_e2e_build());
}

Status require_dropbox_app_key(const DropboxSettings& settings) {
    if (!settings.app_key.empty()) return {};
    const std::string where =
        settings.file.empty() ? std::string(kDropboxSettingsFile) : settings.file.string();
    return fail(ErrorKind::NotConfigured,
                "Dropbox is not configured in this build; to use a Dropbox app of your own, put "
                "its app key as \"appKey\" in " +
                    where + ".");
}

}  // namespace korvane::sync
