// The versions of the terms of use and the privacy notice that registration declares accepted,
// read once per process from the document built into the program.
#pragma once

#include <string>

#include "base/error.hpp"

namespace korvane::cloud {

struct LegalVersions {
    std::string terms;
    std::string privacy;
};

// The built-in `legal-versions.json`, parsed on first use; a defective document is a build
// fault and fails every use with the same internal error.
Result<LegalVersions> legal_versions();

}  // namespace korvane::cloud
