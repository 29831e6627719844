/*
 * Checks the rules for names and path components, and the two tests that recognise note files by
 * extension. Tables pair each input with the exact message expected, an empty message meaning
 * acceptance. Many inputs break several rules at once, so the tables also fix which rule is
 * reported first. The two validators are similar but differ in length limit, wording and treatment
 * of leading whitespace.
 */
#include "base/fs/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

struct Case {
    std::string input;
    std::string error;  // empty: accepted
};

// Turns a Status into the string form used by Case, empty for success. It also checks that each
// refusal has the InvalidName kind, so the tables need to list only the text.
std::string outcome(const Status& status) {
    if (status) return {};
    EXPECT_EQ(status.error().kind, ErrorKind::InvalidName);
    return status.error().detail;
}

// Here n counts units and not bytes, so repeating a three-byte character 200 times gives 600
// bytes.
std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

const std::string kAstral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(ValidateName, RulesInOrder) {
    // Length is measured in UTF-16 units: 100 emoji make exactly 200 and pass, while 101 make 202
    // and fail. Length is checked before characters, so the overlong name ending in a colon
    // reports its length. Illegal characters are reported by a fixed priority and not by position:
    // a|b:c names the colon although the bar comes first. Device names are matched without regard
    // to case on the part before the first dot, even with a space before it.
    const Case cases[] = {
        {"Plan.md", ""},
        {"", "Name cannot be empty"},
        {"   ", "Name cannot be empty"},
        {" Plan", "Name cannot start or end with whitespace"},
        {"Plan ", "Name cannot start or end with whitespace"},
        {"Plan\xE3\x80\x80", "Name cannot start or end with whitespace"},  // U+3000
        {".", "Name cannot start with a period"},
        {"..", "Name cannot start with a period"},
        {".hidden", "Name cannot start with a period"},
        {"Plan.", "Name cannot end with a period"},
        {repeat("a", 200), ""},
        {repeat("a", 201), "Name exceeds maximum allowed length"},
        {repeat("\xE6\xBC\xA2", 200), ""},  // 600 bytes of CJK: bytes do not count
        {repeat(kAstral, 100), ""},
        {repeat(kAstral, 101), "Name exceeds maximum allowed length"},
        {repeat("a", 201) + ":", "Name exceeds maximum allowed length"},
        {"a\tb", "Name contains control characters"},
        {"a\xC2\x85"
         "b",
         "Name contains control characters"},  // U+0085 is inside, not at an end
        {"a|b:c", "Name contains illegal character ':'"},
        {"a<b\\c", "Name contains illegal character '\\'"},
        {"what?", "Name contains illegal character '?'"},
        {"CON.md", "'CON.md' is a reserved Windows filename"},
        {"con", "'con' is a reserved Windows filename"},
        {"nul.tar.gz", "'nul.tar.gz' is a reserved Windows filename"},
        {"com\xC2\xB9.md", "'com\xC2\xB9.md' is a reserved Windows filename"},
        {"CON .txt", "'CON .txt' is a reserved Windows filename"},
        {"conin$", "'conin$' is a reserved Windows filename"},
        {"lpt0", "'lpt0' is a reserved Windows filename"},
        {"COM10", ""},
        {"CONSOLE", ""},
        {"xcon", ""},
    };
    for (const Case& c : cases) {
        // Attaches the input to every failure in this round, including one raised inside outcome,
        // which does not know the input.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome(validate_name(c.input)), c.error);
    }
}

TEST(ValidatePathComponent, RulesInOrder) {
    // Leading whitespace is allowed here, so " CON" passes, while blanks alone fail as trailing
    // whitespace and not as empty. Control characters are checked before trailing whitespace,
    // which is why a final tab reports the former. The limit is 255 units, so 128 emoji, 256
    // units, are one too many.
    const Case cases[] = {
        {"Notes", ""},
        {"", "Path component cannot be empty"},
        {"   ", "Path component cannot end with whitespace"},
        {" lead", ""},
        {".git", "Path component cannot start with a period"},
        {"x.", "Path component cannot end with a period"},
        {"trail ", "Path component cannot end with whitespace"},
        {"trail\t", "Path component contains control characters"},
        {repeat("a", 255), ""},
        {repeat("a", 256), "Path component exceeds 255 UTF-16 code units"},
        {repeat(kAstral, 128), "Path component exceeds 255 UTF-16 code units"},
        {"a\x7F", "Path component contains control characters"},
        {"a>b*c", "Path component contains illegal character '*'"},
        {"CON.md", "'CON.md' contains a reserved Windows device name"},
        {" CON", ""},
        {"aux ", "Path component cannot end with whitespace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome(validate_path_component(c.input)), c.error);
    }
}

TEST(Names, NoteFileNames) {
    for (const char* name : {"a.md", "a.b.MD", "x.mD", "y.Md"})
        EXPECT_TRUE(is_note_file_name(name));
    // A bare .md has nothing before its extension and is no note name, though it does count as
    // having the extension below.
    for (const char* name : {".md", "md", "a.markdown", "a.md.txt", "a.m"})
        EXPECT_FALSE(is_note_file_name(name)) << name;
    // The extension alone, as a whole path is tested before its last component is looked at.
    for (const char* path : {".md", "dir/.MD", "a.md"}) EXPECT_TRUE(has_note_extension(path));
    // With a trailing slash the path no longer ends in the extension, and a-md lacks the dot.
    for (const char* path : {"md", "a.md/", "a.mdx", "a-md"})
        EXPECT_FALSE(has_note_extension(path)) << path;
}

}  // namespace
}  // namespace korvane
