/*
 * Tells by text comparison alone whether a download address is the page's own, and reduces a
 * suggested file name to its last part.
 */
#include "platform/downloads.hpp"

#include "base/text/ascii.hpp"

namespace korvane::platform {

bool is_page_made_download(std::string_view url, std::string_view app_origin) {
    if (ascii_istarts_with(url, "data:")) return true;
    if (!ascii_istarts_with(url, "blob:")) return false;
    std::string_view rest = url.substr(5);
    return rest.size() > app_origin.size() && rest.starts_with(app_origin) &&
           rest[app_origin.size()] == '/';
}

std::string download_file_name(std::string_view suggested) {
    // Both separators count: `a/b\c.txt` gives `c.txt`, and `a/` ends as `download`.
    if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested = suggested.substr(slash + 1);
    std::string name;
    for (char c : suggested)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

}  // namespace korvane::platform
