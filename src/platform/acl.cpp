/*
 * Decides whether a page may run a command or open a URL, from the tables in `AppContext`. Both
 * checks return nothing for yes and the refusal text for no, so a filled optional means failure.
 * No state is kept between calls.
 */
#include "platform/acl.hpp"

#include <algorithm>

#include "base/text/ascii.hpp"

namespace korvane::platform {
namespace {

const CommandGrantRow* find_grant(const AppContext& context, std::string_view cmd) {
    // The binary search relies on `grants` being sorted by command; in an unsorted table a granted
    // command could be missed and refused.
    auto it = std::lower_bound(
        context.grants.begin(), context.grants.end(), cmd,
        [](const CommandGrantRow& row, std::string_view name) { return row.command < name; });
    if (it == context.grants.end() || it->command != cmd) return nullptr;
    return &*it;
}

std::string refusal(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not allowed by ACL";
}

// URL schemes are case-insensitive; the patterns are written in lower case.
std::string with_lower_scheme(std::string_view url) {
    std::string out(url);
    auto colon = out.find(':');
    if (colon == std::string::npos) return out;
    for (std::size_t i = 0; i < colon; ++i) out[i] = ascii_lower(out[i]);
    return out;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and matching resumes after it.
            // For "a*c" on "abc", 'c' fails against 'b', so `resume` goes from 1 to 2 and 'c' then
            // matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int grant_count(const AppContext& context, std::string_view cmd) {
    const auto* row = find_grant(context, cmd);
    return row ? row->grants : 0;
}

std::optional<std::string> check_command(const AppContext& context, std::string_view cmd,
                                         const CallOrigin& origin) {
    if (!is_builtin_command(cmd)) {
        if (origin.local) return std::nullopt;
        return refusal(cmd);
    }
    const auto* row = find_grant(context, cmd);
    // A grant alone is not enough: the page must also be local and its window label must match the
    // row's pattern.
    if (row && origin.local && glob_match(row->window_pattern, origin.window_label))
        return std::nullopt;
    return refusal(cmd);
}

std::optional<std::string> check_open_url(const AppContext& context, std::string_view url) {
    const std::string normalised = with_lower_scheme(url);
    for (const auto& scope : context.global_scopes) {
        if (scope.plugin == "opener" && glob_match(scope.url_pattern, normalised))
            return std::nullopt;
    }
    return "Not allowed to open url " + std::string(url);
}

}  // namespace korvane::platform
