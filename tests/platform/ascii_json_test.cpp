#include "platform/ascii_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json/value.hpp"
#include "platform/ipc.hpp"

namespace korvane::platform {
namespace {

// Starts from a non-empty string: a function that replaced the text instead of appending would
// lose its first character to substr.
std::string ascii_json(std::string_view json) {
    std::string out = "[";
    append_ascii_json(out, json);
    return out.substr(1);
}

TEST(AsciiJson, EscapesEveryNonAsciiCharacterAndParsesToTheSameValue) {
    struct Case {
        std::string json;
        std::string ascii;
    };
    // For the pair, U+1F4DD less 0x10000 is 0xF4DD; its upper ten bits, 0x3D, give d83d and its
    // lower ten, 0xDD, give dcdd.
    const Case cases[] = {
        {R"({"rel":"a.md","n":[1,2.5,null]})", R"({"rel":"a.md","n":[1,2.5,null]})"},
        {"[\"Stra\xC3\x9F"
         "e\"]",
         R"(["Stra\u00dfe"])"},
        {"[\"\xE6\x97\xA5\xE6\x9C\xAC\",\"x\"]", R"(["\u65e5\u672c","x"])"},
        // Beyond the Basic Multilingual Plane: a surrogate pair.
        {"{\"icon\":\"\xF0\x9F\x93\x9D\"}", R"({"icon":"\ud83d\udcdd"})"},
        // A character already escaped stays as it was written.
        {R"(["\u00e9\"é"])", R"(["\u00e9\"\u00e9"])"},
    };
    for (const Case& c : cases) {
        const std::string ascii = ascii_json(c.json);
        EXPECT_EQ(ascii, c.ascii) << c.json;
        auto before = json::parse(c.json);
        auto after = json::parse(ascii);
        ASSERT_TRUE(before && after) << c.json;
        EXPECT_EQ(*before, *after) << c.json;
    }
}

TEST(AsciiJson, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
    EXPECT_EQ(ascii_json("[\"a\xFF"
                         "b\xC3\"]"),
              R"(["a\ufffdb\ufffd"])");
}

TEST(AsciiJson, TheWindowsEnvelopeIsTheBridgesWithItsValueEscaped) {
    for (const CommandReply& reply :
         {CommandReply{true, R"({"a":[1,"b"]})"}, CommandReply{true, ""},
          CommandReply{false, R"({"code":"x","message":"m"})"}})
        EXPECT_EQ(ascii_reply_envelope(reply), reply_envelope(reply)) << reply.json;
    EXPECT_EQ(ascii_reply_envelope({true, "\"\xC3\xA9\""}), R"({"ok":true,"value":"\u00e9"})");
}

}  // namespace
}  // namespace korvane::platform
