// The small readings and forms of the Drive provider: shard folders, upload time limits, the
// "version" and "size" members and the time condition of incremental listings.
#include <gtest/gtest.h>

#include "base/json/json.hpp"
#include "sync/providers/gdrive/folders.hpp"
#include "sync/providers/gdrive/gdrive_provider.hpp"

namespace korvane::sync {
namespace {

TEST(GdriveForms, ShardsTimeLimitsAndTheSinceCondition) {
    // The shard is the first two bytes of the name, or "xx" when the name is shorter or the cut
    // would split a character: "a" followed by a two-byte letter gives "xx", while a two-byte
    // letter in front is a shard by itself.
    for (const auto& [name, shard] :
         std::initializer_list<std::pair<std::string, std::string>>{{"ab12", "ab"},
                                                                    {"ab", "ab"},
                                                                    {"a", "xx"},
                                                                    {"", "xx"},
                                                                    {"a\xc3\xa9", "xx"},
                                                                    {"\xc3\xa9x", "\xc3\xa9"}})
        EXPECT_EQ(blob_shard_name(name), shard) << name;
    // One second for each full 32768 bytes on top of 60, at most 900. One MiB gives 60 + 32 = 92,
    // and 27525120 bytes give 60 + 840, exactly the limit.
    for (const auto& [length, secs] :
         std::initializer_list<std::pair<std::size_t, long>>{{0, 60},
                                                             {32767, 60},
                                                             {32768, 61},
                                                             {1 << 20, 92},
                                                             {8 << 20, 316},
                                                             {27525120, 900},
                                                             {std::size_t{1} << 40, 900}})
        EXPECT_EQ(upload_time_limit(length).count(), secs) << length;
    // Milliseconds are written only when they are not zero, and the offset is spelled +00:00.
    EXPECT_EQ(drive_since_text(1700000000123), "2023-11-14T22:13:20.123+00:00");
    EXPECT_EQ(drive_since_text(1700000000000), "2023-11-14T22:13:20+00:00");
}

TEST(GdriveForms, VersionAndSizeTexts) {
    // A number and a string give the same text, so versions compare equal in either form. Null, a
    // missing member or another type gives no version.
    for (const auto& [json, version] :
         std::initializer_list<std::pair<std::string, std::optional<std::string>>>{
             {R"({"version":42})", "42"},
             {R"({"version":"42"})", "42"},
             {R"({"version":null})", std::nullopt},
             {"{}", std::nullopt},
             {R"({"version":[1]})", std::nullopt}})
        EXPECT_EQ(json_version_text(*json::parse(json)), version) << json;
    // One leading plus is allowed, but no sign alone, blank or exponent. The last two rows are
    // 2^64 - 1, which still fits, and 2^64, which is refused and does not wrap to 0.
    for (const auto& [text, size] :
         std::initializer_list<std::pair<std::string, std::optional<std::uint64_t>>>{
             {"1234", 1234},
             {"+7", 7},
             {"-7", std::nullopt},
             {"", std::nullopt},
             {"+", std::nullopt},
             {"1e3", std::nullopt},
             {" 1", std::nullopt},
             {"18446744073709551615", UINT64_MAX},
             {"18446744073709551616", std::nullopt}})
        EXPECT_EQ(parse_unsigned_text(text), size) << text;
}

}  // namespace
}  // namespace korvane::sync
