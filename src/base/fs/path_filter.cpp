#include "base/fs/path_filter.hpp"

#include <string_view>
#include <vector>

#include "base/text/ascii.hpp"

namespace korvane {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Calls `each` with every component of `path` but empty and "." ones, until it returns true;
// tells whether it did.
template <class F>
bool any_component(std::string_view path, F each) {
    std::size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && is_separator(path[pos])) ++pos;
        std::size_t end = pos;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view part = path.substr(pos, end - pos);
        pos = end;
        if (!part.empty() && part != "." && each(part)) return true;
    }
    return false;
}

// The components of a path; a leading separator is a component of its own, so that absolute
// and relative paths never match.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && is_separator(path.front())) parts.push_back("/");
    any_component(path, [&](std::string_view part) {
        parts.push_back(part);
        return false;
    });
    return parts;
}

bool is_drive(std::string_view part) {
    return part.size() == 2 && part[1] == ':' && ascii_lower(part[0]) >= 'a' &&
           ascii_lower(part[0]) <= 'z';
}

bool same_component(std::string_view a, std::string_view b, bool first) {
    if (first && is_drive(a) && is_drive(b)) return ascii_lower(a[0]) == ascii_lower(b[0]);
    return a == b;
}

bool is_attachments(std::string_view part) {
    constexpr std::string_view kName = "attachments";
    if (part.size() != kName.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (ascii_lower(part[i]) != kName[i]) return false;
    return true;
}

}  // namespace

bool is_hidden_vault_path(const std::filesystem::path& root, const std::filesystem::path& path) {
    const std::vector<std::string_view> base = components(root.native());
    const std::vector<std::string_view> full = components(path.native());
    if (full.size() < base.size()) return true;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!same_component(base[i], full[i], i == 0)) return true;
    for (std::size_t i = base.size(); i < full.size(); ++i) {
        // Bytes suffice: "." and "attachments" are ASCII, so replacing ill-formed UTF-8 by
        // U+FFFD could not change either answer.
        if (full[i].front() == '.') return true;
        if (i == base.size() && is_attachments(full[i])) return true;
    }
    return false;
}

bool is_hidden_vault_entry(std::string_view name, bool below_root) {
    // A name may hold "\\", which separates components as in a whole path; a separator at its
    // start is no root here, since the name follows its folder.
    bool first = true;
    return any_component(name, [&](std::string_view part) {
        const bool hidden = part.front() == '.' || (first && below_root && is_attachments(part));
        first = false;
        return hidden;
    });
}

}  // namespace korvane
