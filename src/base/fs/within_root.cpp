/*
 * Reduces paths to comparable text and tests whether one lies under another. `real_path` and
 * `canonicalize_plain` ask the file system, while `path_within_root` works on the text alone.
 */
#include "base/fs/within_root.hpp"

#include <stdlib.h>

#include <memory>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane {

namespace fs = std::filesystem;

std::optional<fs::path> real_path(const fs::path& path) {
    // With a null buffer `realpath` allocates the result, which `free` must release.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::nullopt;
    return fs::path(resolved.get());
}

std::string forward_slashes(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string strip_verbatim_prefix(const fs::path& path) {
    std::string text = utf8_lossy(path.native());
    // The prefix is eight characters, so "\\?\UNC\srv\share" becomes "\\srv\share".
    if (text.starts_with("\\\\?\\UNC\\") || text.starts_with("\\\\?\\unc\\"))
        return "\\\\" + text.substr(8);
    if (text.starts_with("\\\\?\\")) return text.substr(4);
    return text;
}

fs::path canonicalize_plain(const fs::path& path) {
    if (auto canonical = real_path(path)) return fs::path(strip_verbatim_prefix(*canonical));
    return fs::path(strip_verbatim_prefix(path));
}

bool path_within_root(const fs::path& path, const fs::path& root, bool case_insensitive) {
    std::string p = forward_slashes(strip_verbatim_prefix(path));
    std::string r = forward_slashes(strip_verbatim_prefix(root));
    if (case_insensitive) {
        p = unicode::lower_full(p);
        r = unicode::lower_full(r);
    }
    while (!r.empty() && r.back() == '/') r.pop_back();
    if (p == r) return true;
    // The separator test keeps "/vault2" out of "/vault". A root of "/" has become empty by now,
    // and "/a" still passes.
    return p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/';
}

}  // namespace korvane
