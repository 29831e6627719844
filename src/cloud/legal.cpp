/*
 * Parses a JSON text held in the program into the two version strings, once, and hands a copy of
 * that result to each caller.
 */
#include "cloud/legal.hpp"

#include <string_view>

#include "base/json/json.hpp"

namespace korvane::cloud {

KORVANE_JSON_RECORD(LegalVersions,
                    json::record<LegalVersions>("LegalVersions",
                                                json::field("terms", &LegalVersions::terms),
                                                json::field("privacy", &LegalVersions::privacy)));

namespace {

// legal-versions.json as it ships.
constexpr std::string_view kLegalVersionsJson = "{\"terms\":\"1.1\",\"privacy\":\"1.1\"}\n";

}  // namespace

Result<LegalVersions> legal_versions() {
    // A function-local static: concurrent first users wait for the one parse.
    static const Result<LegalVersions> parsed = []() -> Result<LegalVersions> {
        auto versions = json::read_text<LegalVersions>(kLegalVersionsJson);
        // The parser's own error is replaced by this fixed one, and being part of the static
        // result it is returned by later calls too.
        if (!versions)
            return fail(ErrorKind::Io, "legal-versions.json must be {\"terms\":..,\"privacy\":..}");
        return std::move(*versions);
    }();
    return parsed;
}

}  // namespace korvane::cloud
