/*
 * Checks percent-encoding of components and paths, and the two decoders, against literal texts.
 * Encoding works byte by byte, so a two-byte UTF-8 character gives two escapes, and the path form
 * differs in leaving slashes as they are. Both decoders run over one table, which sets their
 * answers to the same input side by side.
 */
#include "base/text/percent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

TEST(Percent, EncodesEveryByteOutsideTheUnreservedSet) {
    EXPECT_EQ(percent_encode_component("A-Z_a.z~09"), "A-Z_a.z~09");
    EXPECT_EQ(percent_encode_component(""), "");
    EXPECT_EQ(percent_encode_component("a b/c\xC3\xA9%"), "a%20b%2Fc%C3%A9%25");
    EXPECT_EQ(percent_encode_component("+&="), "%2B%26%3D");
    EXPECT_EQ(percent_encode_path("/home/a b/\xC3\xA9,x"), "/home/a%20b/%C3%A9%2Cx");
}

TEST(Percent, StrictRefusesWhatLenientKeeps) {
    struct Case {
        std::string text;
        // Holds nullopt where the strict decoder must refuse the whole text.
        std::optional<std::string> strict;
        std::string lenient;
    };
    for (const Case& c : {
             Case{"%2Fa%20b", "/a b", "/a b"},
             Case{"%c3%A9", "\xC3\xA9", "\xC3\xA9"},
             Case{"a+b", "a+b", "a+b"},
             Case{"%", std::nullopt, "%"},
             Case{"%4", std::nullopt, "%4"},
             Case{"x%41", "xA", "xA"},
             Case{"%zz%41", std::nullopt, "%zzA"},
             Case{"%00", std::string(1, '\0'), std::string(1, '\0')},
             Case{"100%", std::nullopt, "100%"},
         }) {
        EXPECT_EQ(percent_decode_strict(c.text), c.strict) << c.text;
        EXPECT_EQ(percent_decode_lenient(c.text), c.lenient) << c.text;
    }
}

}  // namespace
}  // namespace korvane
