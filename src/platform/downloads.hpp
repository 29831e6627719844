// Which downloads the window saves: only files the application's own page made itself.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// True for an object address of the page's own origin ("blob:" + origin + "/...") and for
// inline data ("data:..."); false for anything fetched from elsewhere.
bool is_page_made_download(std::string_view url, std::string_view app_origin);

// The name to offer in the save dialog: the page's suggestion without any folder part, or
// "download" when nothing usable is left.
std::string download_file_name(std::string_view suggested);

}  // namespace korvane::platform
