// The locations the multi-device sync tests run against: a folder and each real WebDAV server.
#pragma once

#include <vector>

#include "support/apache_dav.hpp"
#include "support/nginx_dav.hpp"
#include "support/rclone_dav.hpp"
#include "support/sync_location.hpp"

namespace korvane::sync::testing {

// Adding a server is one row.
inline const std::vector<LocationKind>& every_location() {
    static const std::vector<LocationKind> rows = {
        {"Folder", &FolderLocation::start},
        {"Apache", &DavLocation<korvane::testing::ApacheDav>::start},
        {"Nginx", &DavLocation<korvane::testing::NginxDav>::start},
        {"Rclone", &DavLocation<korvane::testing::RcloneDav>::start},
    };
    return rows;
}

}  // namespace korvane::sync::testing
