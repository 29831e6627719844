// The one list of sync providers this build has.
#pragma once

#include <array>
#include <string_view>

namespace korvane::sync {

// Target kinds with a provider in this build, in the order the sync settings offer them.
inline constexpr std::array<std::string_view, 3> kProviderKinds = {"localFolder", "webdav",
                                                                   "dropbox"};

}  // namespace korvane::sync
