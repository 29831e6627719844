#pragma once

#include <string>

#include "base/timefmt.hpp"

namespace korvane::sync {

// An access token of a signed-in service and when it stops being accepted.
struct CachedToken {
    std::string access_token;
    Timestamp expires_at;
};

}  // namespace korvane::sync
