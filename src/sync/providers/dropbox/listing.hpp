// The recursive listing of the Dropbox app folder, one page at a time.
#pragma once

#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "sync/providers/dropbox/client.hpp"

namespace korvane::sync {

struct ListFolderPage {
    std::vector<json::Value> entries;
    std::string cursor;
    bool has_more = false;
};

// The first page; a missing app folder is an empty page.
Result<ListFolderPage> dropbox_list_folder(const DropboxClient& client, std::string_view token);
Result<ListFolderPage> dropbox_list_folder_continue(const DropboxClient& client,
                                                    std::string_view token,
                                                    std::string_view cursor);

}  // namespace korvane::sync
