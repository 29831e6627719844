/*
 * Checks random UUIDs as text and as raw bytes, covering the version and variant bits and the byte
 * order.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace korvane {
namespace {

TEST(RandomUuid, VersionFourHyphenatedLowerCase) {
    const std::string a = random_uuid_v4(), b = random_uuid_v4();
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? a[i] == '-' : std::isxdigit(a[i]) && !std::isupper(a[i])) << a;
    }
    EXPECT_EQ(a[14], '4');
    // The variant puts binary 10 in this digit's top two bits, leaving 8, 9, a or b.
    EXPECT_NE(std::string_view("89ab").find(a[19]), std::string_view::npos) << a;
    EXPECT_NE(a, b);
}

TEST(RandomUuid, TextGroupsTheBytesInOrder) {
    Uuid bytes{};
    // Multiplying by 17 repeats the hex digit, so byte 10 prints as aa.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17);
    EXPECT_EQ(uuid_text(bytes), "00112233-4455-6677-8899-aabbccddeeff");
    const Uuid random = random_uuid();
    EXPECT_EQ(random[6] >> 4, 4);
    EXPECT_EQ(random[8] >> 6, 2);
}

}  // namespace
}  // namespace korvane
