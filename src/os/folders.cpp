/*
 * Works out folder paths from the environment each time it is asked and creates none of them. An
 * XDG variable wins over the default below HOME, and a folder that cannot be named comes back as
 * an empty optional, which app_data_dir turns into an Io error. The Documents folder takes a
 * longer path: documents_dir reads user-dirs.dirs from the config folder, hands its text to the
 * parser, then checks the answer against the disk. The application identifier is the one piece of
 * shared state, and it has no lock.
 */
#include "os/folders.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace korvane::os {

namespace {
// Set once at start-up, before any other thread runs; read freely afterwards.
std::string g_app_identifier{kAppIdentifier};
}  // namespace

void set_app_identifier(std::string_view identifier) {
    // Views returned earlier by app_identifier() point into this string, so a second assignment
    // could leave them dangling.
    g_app_identifier = identifier;
}

std::string_view app_identifier() {
    return g_app_identifier;
}

namespace {

std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so HOME="" does not produce paths relative to the working
    // directory.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

// XDG base folders count only when absolute; a relative value is ignored as unset.
std::optional<fs::path> xdg_base(const char* variable, const char* below_home) {
    // With XDG_CONFIG_HOME=conf and HOME=/home/a, the relative value is passed over and the result
    // is /home/a/.config.
    if (auto value = env_path(variable); value && value->is_absolute()) return value;
    if (auto home = env_path("HOME")) return *home / below_home;
    return std::nullopt;
}

bool is_folder(const fs::path& path) {
    // The error_code overload turns a missing or unreachable path into false instead of an
    // exception.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Lexically normal and without a trailing slash, so that spellings compare equal.
fs::path tidy(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/home/a/Docs/" has an empty file name, so its parent, "/home/a/Docs", is taken. The root
    // "/" has no relative part and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

std::string_view trim(std::string_view s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

}  // namespace

Result<fs::path> app_data_dir(std::string_view app_id) {
    auto base = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!base)
        return fail(ErrorKind::Io,
                    "Unable to determine the application data folder: neither XDG_CONFIG_HOME nor "
                    "HOME is set");
    return *base / app_id;
}

std::optional<fs::path> logs_dir(std::string_view app_id) {
    auto base = xdg_base("XDG_STATE_HOME", ".local/state");
    if (!base) return std::nullopt;
    return *base / app_id / "logs";
}

std::optional<fs::path> data_home_dir() {
    return xdg_base("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> parse_user_dirs_documents(std::string_view text, const fs::path& home) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(lines, line)) {
        std::string_view entry = trim(line);
        if (entry.empty() || entry.front() == '#') continue;
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos || trim(entry.substr(0, eq)) != "XDG_DOCUMENTS_DIR")
            continue;
        std::string_view value = trim(entry.substr(eq + 1));
        // The size check keeps a lone quote from passing as both the opening and closing one,
        // which would make size() - 2 wrap around.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // The format allows only "$HOME/..." or an absolute path, with \ escaping.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        if (unescaped == "$HOME") {
            found = home;
        } else if (unescaped.starts_with("$HOME/")) {
            found = home / std::string_view(unescaped).substr(6);
        } else if (!unescaped.empty() && unescaped.front() == '/') {
            found = fs::path(unescaped);
        }
    }
    // "$HOME/" joins to a path with a trailing slash; tidying makes it equal to the tidied home
    // that documents_dir compares with.
    if (found) *found = tidy(*found);
    return found;
}

std::optional<fs::path> documents_dir() {
    const auto home = env_path("HOME");
    if (!home) return std::nullopt;
    // HOME is known to be set here, so xdg_base has its fallback and the result can be
    // dereferenced unchecked.
    const auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    auto documents = parse_user_dirs_documents(text.str(), *home);
    // Pointing a user folder at $HOME itself is how the format turns it off.
    if (!documents || *documents == tidy(*home) || !is_folder(*documents)) return std::nullopt;
    return documents;
}

std::optional<fs::path> profile_dir() {
    auto home = env_path("HOME");
    if (!home || !is_folder(*home)) return std::nullopt;
    return home;
}

}  // namespace korvane::os
