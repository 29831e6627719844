/*
 * Decides by text comparison whether a folder may be a vault. `guard_vault_location` resolves the
 * folder and brings it into compare form, then runs the checks in a fixed order, where the first
 * refusal supplies the error text. Values from the environment go through the same `compare_form`,
 * so both sides agree on slashes, case and dots. Nothing is cached between calls.
 */
#include "vault/location_guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane {
namespace {

constexpr std::string_view kSystemText = "System directory cannot be used as a vault";
constexpr std::string_view kProgramsText = "Program Files directory cannot be used as a vault";
constexpr std::string_view kAppConfigText =
    "Application configuration directory cannot be used as a vault";

// `location` refuses itself and everything below it. `text` is only a view, so it must point at a
// constant such as those above.
struct RefusedLocation {
    std::string location;
    std::string_view text;
};

// The result may point into `path` or into `storage`, so both must outlive it. The UNC form needs
// `storage` because its start is rewritten: `\\?\UNC\srv\share` loses 8 characters and becomes
// `\\srv\share`.
std::string_view strip_verbatim_prefix(std::string_view path, std::string& storage) {
    if (path.starts_with("\\\\?\\UNC\\") || path.starts_with("\\\\?\\unc\\")) {
        storage = "\\\\";
        storage += path.substr(8);
        return storage;
    }
    // Tested after the UNC form, which also starts with these four characters and would otherwise
    // be left as `UNC\srv\share`.
    if (path.starts_with("\\\\?\\")) return path.substr(4);
    return path;
}

bool is_drive_prefix(std::string_view component) {
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'a' && component[0] <= 'z') ||
            (component[0] >= 'A' && component[0] <= 'Z'));
}

// Resolves "." and ".." without touching the disk; ".." never climbs above a root
// ("/" or a drive such as "c:/").
std::string normalize_lexically(std::string_view path) {
    // Several leading slashes count as one: on Linux "//etc" is "/etc".
    std::string prefix = path.starts_with('/') ? "/" : "";
    std::vector<std::string_view> parts;
    bool rooted = !prefix.empty();
    std::size_t pos = 0;
    // The bound is inclusive because `pos` may equal the size after a trailing slash; that gives
    // one empty part, which is skipped. The last part sets `pos` to size + 1, which ends the loop.
    while (pos <= path.size()) {
        const auto slash = path.find('/', pos);
        const auto part =
            path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos);
        pos = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
        if (part.empty() || part == ".") continue;
        // Only the first part of an unrooted path can be a drive. "c:/../windows" takes "c:/" as
        // its prefix, drops the ".." and gives "c:/windows"; in "/c:/x" the "c:" is an ordinary
        // name.
        if (parts.empty() && !rooted && is_drive_prefix(part)) {
            prefix = std::string(part) + "/";
            rooted = true;
            continue;
        }
        // An unrooted path keeps the ".." parts it cannot resolve: "a/../../b" drops "a" for the
        // first one, keeps the second and gives "../b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

bool refuses(std::string_view candidate, std::string_view location) {
    while (location.ends_with('/')) location.remove_suffix(1);
    // The slash after the match keeps whole names apart: "/etc" refuses "/etc/x" but not
    // "/etcetera".
    return candidate == location ||
           (candidate.size() > location.size() && candidate.starts_with(location) &&
            candidate[location.size()] == '/');
}

// Built afresh from the environment on every check, so changes to it take effect.
std::vector<RefusedLocation> system_locations(std::string_view app_id) {
    std::vector<RefusedLocation> list;
    const auto add_fixed = [&](std::string_view location, std::string_view text) {
        list.push_back({std::string(location), text});
    };
    // A variable that is unset or not UTF-8 adds no entry. The suffix is appended after
    // normalising, so it must already be in compare form.
    const auto add_env = [&](const char* variable, std::string_view suffix, std::string_view text) {
        if (auto value = normalize_for_compare(variable))
            list.push_back({*value + std::string(suffix), text});
    };
    const std::string app_suffix = fmt::format("/{}", app_id);
    add_fixed("c:/windows", kSystemText);
    add_env("WINDIR", "", kSystemText);
    add_env("SystemRoot", "", kSystemText);
    add_fixed("c:/program files", kProgramsText);
    add_fixed("c:/program files (x86)", kProgramsText);
    add_fixed("c:/programdata", kProgramsText);
    add_env("ProgramFiles", "", kProgramsText);
    add_env("ProgramFiles(x86)", "", kProgramsText);
    add_env("ProgramData", "", kProgramsText);
    // With the suffix, this entry refuses the application's own folder and not the whole of the
    // variable's folder, which other programs share.
    add_env("APPDATA", app_suffix, kAppConfigText);
    add_env("XDG_CONFIG_HOME", app_suffix, kAppConfigText);
    add_env("XDG_DATA_HOME", app_suffix, kAppConfigText);
    add_env("HOME", fmt::format("/.config/{}", app_id), kAppConfigText);
    add_env("HOME", fmt::format("/.local/share/{}", app_id), kAppConfigText);
    // The logs folder, where the log writer would mix its files with the notes.
    add_env("XDG_STATE_HOME", fmt::format("/{}/logs", app_id), kAppConfigText);
    add_env("HOME", fmt::format("/.local/state/{}/logs", app_id), kAppConfigText);
    for (const std::string_view folder :
         {"/etc", "/usr", "/bin", "/sbin", "/lib", "/lib64", "/boot", "/var", "/proc", "/sys",
          "/dev", "/run", "/root"})
        add_fixed(folder, kSystemText);
    return list;
}

}  // namespace

// The order matters. The verbatim prefix is spelled with backslashes, so it goes before they are
// replaced, and the lexical pass splits at '/' only, so it comes after. `\\?\C:\Windows\.\Temp\`
// becomes "C:/Windows/./Temp/" and ends as "c:/windows/temp".
std::string compare_form(std::string_view path) {
    std::string storage;
    std::string text = utf8_lossy(strip_verbatim_prefix(path, storage));
    std::ranges::replace(text, '\\', '/');
    text = unicode::lower_full(normalize_lexically(text));
    while (text.ends_with('/')) text.pop_back();
    return text;
}

bool is_windows_only_path(std::string_view path) {
    return path.starts_with("\\\\") || (path.size() >= 2 && is_drive_prefix(path.substr(0, 2)));
}

std::optional<std::string> normalize_for_compare(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return compare_form(value);
}

std::optional<std::string_view> check_drive_root(std::string_view candidate) {
    // "/" has the empty compare form; "c:" and "c:/" end up as "c:".
    if (candidate.empty() || (candidate.size() <= 3 && candidate.ends_with(':')))
        return "Drive root cannot be used as a vault";
    return std::nullopt;
}

// Compares for equality, not by prefix: "/home/u" is refused as the home folder, while
// "/home/u/notes" passes this check.
std::optional<std::string_view> check_profile_dirs(std::string_view candidate) {
    if (auto profile = normalize_for_compare("USERPROFILE"); profile && *profile == candidate)
        return "User profile directory cannot be used as a vault";
    if (auto home = normalize_for_compare("HOME"); home && *home == candidate)
        return "Home directory cannot be used as a vault";
    return std::nullopt;
}

std::optional<std::string_view> check_vault_location(std::string_view candidate,
                                                     std::string_view app_id) {
    // The returned view points at a constant text, not into the temporary list, so it stays valid
    // after the loop.
    for (const RefusedLocation& entry : system_locations(app_id))
        if (refuses(candidate, entry.location)) return entry.text;
    return std::nullopt;
}

Status guard_vault_location(const std::filesystem::path& folder, std::string_view app_id) {
    namespace fs = std::filesystem;
    std::string candidate;
    // Here `fs::absolute` would take `C:\Windows` for a relative name and put the working
    // directory in front, and the "c:/windows" entry would no longer match.
    if (is_windows_only_path(folder.native())) {
        candidate = compare_form(folder.native());
    } else {
        std::error_code ec;
        fs::path absolute = fs::absolute(folder, ec);
        if (ec) absolute = folder;
        // Resolves links in the part that exists and keeps the rest, so a folder not yet created
        // can be checked too. Each failed step falls back to the path before it.
        fs::path resolved = fs::weakly_canonical(absolute, ec);
        if (ec) resolved = absolute;
        candidate = compare_form(resolved.native());
    }
    // The order decides the message: with HOME set to "/root", that folder is refused as the home
    // directory before the system list is consulted.
    for (const auto& check : {check_drive_root, check_profile_dirs})
        if (auto refusal = check(candidate))
            return fail(ErrorKind::InvalidName, std::string(*refusal));
    if (auto refusal = check_vault_location(candidate, app_id))
        return fail(ErrorKind::InvalidName, std::string(*refusal));
    return {};
}

}  // namespace korvane
