/*
 * Tests the JSON library at three levels: parsing text into values, writing values back as text,
 * and filling C++ records from JSON. The records come first, each registered through
 * KORVANE_JSON_RECORD, and later tests rely on their field order, defaults and registered names.
 * Two helpers push one text through both typed readers, straight from text and from an already
 * parsed value, because the two share messages but differ on positions, repeated keys and which
 * error comes first. Expected errors are compared as whole strings or prefixes, so wording and
 * columns are part of what is pinned.
 */
#include "base/json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane::json {
namespace {

// ---- Records used by the typed-reading tests ----

void migrate_system(std::string& s) {
    // Matches the exact lower-case word only, so "System" passes through unchanged. Theme attaches
    // this to its emojiStyle field, where it runs on a value after it has been read.
    if (s == "system") s = "colour";
}

// The initialisers double as the record's defaults: reading a theme that holds only mode still
// expects id to be "onyx".
struct Theme {
    std::string mode = "auto";
    std::string id = "onyx";
    std::string emoji_style = "colour";
    friend bool operator==(const Theme&, const Theme&) = default;
};
// Field order matters beyond writing, because a record can also be read from an array by position.
// In ["dark","x","system"] the third element lands in emoji_style and goes through migrate_system.
KORVANE_JSON_RECORD(Theme,
                    record<Theme>("ThemeConfig", field("mode", &Theme::mode),
                                  field("id", &Theme::id),
                                  field("emojiStyle", &Theme::emoji_style).then(migrate_system))
                        .with_defaults());

// Holds one member of each shape the typed reader must tell apart: a narrow integer, a double, a
// list, a map and an optional. Each gives its own "expected" wording in the errors, such as u16,
// f64 or a sequence.
struct Editor {
    std::uint16_t font_size = 17;
    double block_spacing = 1.0;
    std::vector<std::string> ink_colors;
    std::map<std::string, std::uint32_t> days;
    std::optional<std::string> last_note;
};
// Errors quote the registered name, "struct EditorConfig", and not the C++ name. Because fontSize
// is declared first, the array [15] sets font_size and leaves the other members at their defaults.
KORVANE_JSON_RECORD(Editor, record<Editor>("EditorConfig", field("fontSize", &Editor::font_size),
                                           field("blockSpacing", &Editor::block_spacing),
                                           field("inkColors", &Editor::ink_colors),
                                           field("days", &Editor::days),
                                           field("lastNote", &Editor::last_note))
                                .with_defaults());

// Required fields, one optional, one defaulted.
struct Rev {
    // Unsigned and 64 bits wide, so the tests can check that 18446744073709551615 survives
    // exactly; a double could not hold it.
    std::uint64_t c = 0;
    std::string d;
};
// Without with_defaults both fields are required, and the initialiser of c does not stand in for
// an absent key: a rev holding only d fails with "missing field `c`".
KORVANE_JSON_RECORD(Rev, record<Rev>("Rev", field("c", &Rev::c), field("d", &Rev::d)));

struct Resource {
    std::string id;
    Rev rev;
    bool deleted = false;
    std::optional<std::int64_t> deleted_at;
};
// An absent deleted key leaves the member at false, yet the key is still written. With omit_empty,
// deletedAt disappears from the output while the optional is empty. The fields id and rev carry
// neither option and must be present.
KORVANE_JSON_RECORD(Resource,
                    record<Resource>("Resource", field("id", &Resource::id),
                                     field("rev", &Resource::rev),
                                     field("deleted", &Resource::deleted, defaulted),
                                     field("deletedAt", &Resource::deleted_at, omit_empty)));

// Nests two records that have defaults of their own, so unknown keys, repeated keys and type
// errors can be tested below the top level.
struct Root {
    std::uint32_t version = 1;
    Theme theme;
    Editor editor;
};
KORVANE_JSON_RECORD(Root, record<Root>("AppConfig", field("version", &Root::version),
                                       field("theme", &Root::theme), field("editor", &Root::editor))
                              .with_defaults());

struct Folder {
    std::string path;
};
struct Cloud {
    std::string email;
    std::string vault;
};
// A variant_record supplies the name used in messages such as "expected struct variant
// Target::Folder with 1 element". The tag is not one of its fields.
KORVANE_JSON_RECORD(Folder, variant_record<Folder>("Target::Folder", field("path", &Folder::path)));
KORVANE_JSON_RECORD(Cloud, variant_record<Cloud>("Target::Cloud", field("email", &Cloud::email),
                                                 field("vault", &Cloud::vault)));
using Target = std::variant<Folder, Cloud>;
// Tags pair with the alternatives of Target by position: "folder" selects Folder and "cloud"
// selects Cloud. Reordering one list without the other would read each kind into the wrong type.
KORVANE_JSON_RECORD(Target, tagged<Target>("Target", "kind", {"folder", "cloud"}));

// Both forms of one reading: the text form's full message and the parsed-value form's.
template <class T>
std::string text_error(std::string_view text) {
    // Success is turned into the string "ok", so a table can hold accepted and rejected inputs in
    // a single column.
    auto r = read_text<T>(text);
    return r ? std::string("ok") : r.error().text();
}
template <class T>
std::string value_error(std::string_view text) {
    auto v = parse(text);
    // The prefix keeps a syntax failure apart from a typed one. A test expecting a typed error
    // therefore cannot pass because the text itself failed to parse.
    if (!v) return "parse: " + v.error().text();
    auto r = read_value<T>(*v);
    return r ? std::string("ok") : r.error().text();
}

// ---- Syntax ----

TEST(JsonSyntax, ErrorsNameTheFaultAndItsPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}\n\n  x", "trailing characters at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"// c\n{}", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12g4")", "invalid escape at line 1 column 7"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 3"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.text);
        // Stops the test here, because error() is only meaningful on a failed result.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
}

TEST(JsonSyntax, NestingStopsAt127Levels) {
    // The limit counts open containers, so 127 brackets pass and the 128th fails at its own
    // column, 128.
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok));
    std::string deep = std::string(128, '[') + std::string(128, ']');
    auto r = parse(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");
    // Typed reading counts the same levels, also in values it skips.
    std::string skipped = R"({"x":)" + deep + "}";
    // The outer object uses up one level, so the 127th bracket is now the one too many. The prefix
    // {"x": takes 5 bytes, and 5 + 127 gives column 132.
    EXPECT_EQ(text_error<Theme>(skipped), "recursion limit exceeded at line 1 column 132");
}

TEST(JsonSyntax, NumbersKeepTheirKind) {
    struct Case {
        std::string_view text;
        Value value;
    };
    // Whole numbers without a sign are held as unsigned 64-bit and negative ones as signed 64-bit.
    // A fraction or an exponent makes a number floating point even when its value is whole, as
    // with 1.0 and 1e2. A number too small for a double becomes 0.0 here, whereas 1e400 is an
    // error in the syntax table.
    const Case cases[] = {
        {"0", Value(std::uint64_t{0})},
        {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
        {"-1", Value(std::int64_t{-1})},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        // Past both integer ranges, and -0, a number is floating point.
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"-0", Value(-0.0)},
        {"1.0", Value(1.0)},
        {"1e2", Value(100.0)},
        {"-2.5E-3", Value(-0.0025)},
        {"1e-400", Value(0.0)},
    };
    for (const Case& c : cases) {
        auto r = parse(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().text();
        // Comparing kinds separately shows which number form the parser chose, whatever equality
        // between two Values makes of mixed kinds.
        EXPECT_EQ(r->kind(), c.value.kind()) << c.text;
        EXPECT_EQ(*r, c.value) << c.text;
    }
    // In floating point -0.0 equals 0.0, so the comparison in the loop cannot prove that the sign
    // was kept.
    EXPECT_TRUE(std::signbit(*parse("-0")->get<double>()));
}

TEST(JsonSyntax, StringEscapesDecode) {
    // The last two escapes are a surrogate pair and must combine into one code point: 0x10000 +
    // 0x3D * 0x400 + 0x200 is U+1F600, which takes four bytes in UTF-8. Decoding each half alone
    // would give invalid text.
    auto r = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonSyntax, ObjectsAreSortedOrKeptInDocumentOrder) {
    auto sorted = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(sorted);
    // The default order sorts the keys and keeps one member per key, holding the last value given
    // for it.
    EXPECT_EQ(to_string(*sorted), R"({"a":2,"b":3})");
    EXPECT_EQ(*sorted->find("b"), Value(3));

    auto doc = parse(R"({"b":1,"a":{"z":1,"y":2},"b":3})", KeyOrder::document);
    ASSERT_TRUE(doc);
    // In document order nothing is dropped: both b members remain and are written out again,
    // although find answers with the last.
    EXPECT_EQ(to_string(*doc), R"({"b":1,"a":{"z":1,"y":2},"b":3})");
    EXPECT_EQ(*doc->find("b"), Value(3));  // the last of repeated keys
    sort_members(*doc);
    // Sorting reaches nested objects too, so z and y change places, and it merges repeated keys
    // down to the last value. The result has the shape that the default parse would have built.
    EXPECT_EQ(to_string(*doc), R"({"a":{"y":2,"z":1},"b":3})");
}

// ---- Writers ----

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
    std::string out;
    // Newline, tab, backspace, form feed and carriage return have two-byte escapes; the other
    // control bytes tried take the six-byte form with lower-case hex digits. DEL, the slash and
    // UTF-8 bytes are copied as they are.
    write_json_string(out, "q\" b\\ n\n t\t \x01 \x1f \x7f / \xC3\xA9 \b\f\r");
    EXPECT_EQ(out, "\"q\\\" b\\\\ n\\n t\\t \\u0001 \\u001f \x7f / \xC3\xA9 \\b\\f\\r\"");
}

// Plain text is checked a block at a time: an escape at any offset, and bytes next to the escaped
// values (space, '#', ']', DEL, UTF-8), must come out as a byte-by-byte escape gives them.
TEST(JsonWriter, EscapesAtEveryOffsetOfAWord) {
    // A plain reference answer for one character, kept separate from the writer so that a mistake
    // in its block handling cannot repeat itself in the expected text.
    const auto escaped = [](std::string_view c) -> std::string {
        if (c == "\"") return "\\\"";
        if (c == "\\") return "\\\\";
        if (c == "\n") return "\\n";
        if (c == "\x01") return "\\u0001";
        if (c == "\x1f") return "\\u001f";
        return std::string(c);
    };
    // The space is the first byte above the control range, while # and ] are the direct neighbours
    // of the quote and the backslash. A block test that is off by one would escape them or let a
    // neighbour through.
    for (const std::string_view c :
         {"\"", "\\", "\n", "\x01", "\x1f", " ", "#", "]", "\x7f", "\xC3\xA9"}) {
        // The 39 filler letters plus a one-byte character make 40 bytes, five words of eight, so
        // the character visits every position within a word several times.
        for (std::size_t at = 0; at <= 39; ++at) {
            const std::string before(at, 'a');
            const std::string after(39 - at, 'b');
            std::string out;
            write_json_string(out, before + std::string(c) + after);
            EXPECT_EQ(out, "\"" + before + escaped(c) + after + "\"") << "at " << at;
        }
    }
}

// A long text is escaped a piece at a time into a string, and whole into memory sized for it:
// escapes on either side of a piece's end, and a text of nothing but six-byte escapes, come out
// as a byte-by-byte escape gives them in both.
TEST(JsonWriter, LongTextsEscapeAlikeIntoAStringAndIntoMemory) {
    // Knows only the three special bytes used in this test. Adding another escaped character to
    // the texts below means adding it here as well.
    const auto escaped = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\x01')
                out += "\\u0001";
            else
                out += c;
        }
        return out + "\"";
    };
    std::string edges(9000, 'x');
    // The quotes sit just before, on and after 4096, on both sides of 8192, and on the very last
    // byte of the 9000.
    for (const std::size_t at : {0, 4095, 4096, 4097, 8191, 8192, 8999}) edges[at] = '"';
    // Placed directly before the run of quotes, so different escapes follow one another up to the
    // boundary at 4096.
    edges[4094] = '\n';
    for (const std::string& text : {edges, std::string(5000, '\x01'), std::string(4096, 'y')}) {
        // Starting with a bracket already in the string shows that write_json_string appends and
        // leaves earlier content alone.
        std::string out = "[";
        write_json_string(out, text);
        EXPECT_EQ(out, "[" + escaped(text));
        // The bound must cover the worst case, since the memory form is handed no size to check
        // against. For 5000 bytes of \x01 that is 6 * 5000 plus two quotes, 30002 bytes.
        std::string memory(json_string_bound(text.size()), '\0');
        const char* end = write_json_string(memory.data(), text);
        // The bound may exceed what was written, so only the bytes up to the returned end pointer
        // count as output.
        EXPECT_EQ(std::string_view(memory.data(), end), escaped(text));
    }
}

// Short texts are checked as one or two words and the end of a longer one as the word that ends
// it: every length up to three words, with one byte to escape at each place or none, into a
// string and into memory.
TEST(JsonWriter, EscapesInTextsOfEveryLength) {
    // Starts at zero: the empty text skips the inner loop, and the checks on the plain text are
    // what cover it.
    for (std::size_t length = 0; length <= 24; ++length) {
        const std::string plain(length, 'p');
        std::string out;
        write_json_string(out, plain);
        EXPECT_EQ(out, "\"" + plain + "\"") << "length " << length;
        for (std::size_t at = 0; at < length; ++at) {
            for (const char c : {'"', '\\', '\x01', '\x1f'}) {
                std::string text = plain;
                text[at] = c;
                std::string expected = plain;
                // Replaces one byte of the plain text with its escape, so the expected text is one
                // or five bytes longer than the input.
                expected.replace(at, 1,
                                 c == '"'      ? "\\\""
                                 : c == '\\'   ? "\\\\"
                                 : c == '\x01' ? "\\u0001"
                                               : "\\u001f");
                // The string is reused and the writer appends, so without clearing it every later
                // comparison would also see the earlier texts.
                out.clear();
                write_json_string(out, text);
                EXPECT_EQ(out, "\"" + expected + "\"") << "length " << length << " at " << at;
                // Into memory sized for the text, as the index's records are written.
                std::string memory(json_string_bound(text.size()), '\0');
                const char* end = write_json_string(memory.data(), text);
                EXPECT_EQ(std::string_view(memory.data(), end), "\"" + expected + "\"")
                    << "length " << length << " at " << at;
            }
        }
        std::string memory(json_string_bound(length), '\0');
        const char* end = write_json_string(memory.data(), plain);
        EXPECT_EQ(std::string_view(memory.data(), end), "\"" + plain + "\"") << "length " << length;
    }
}

TEST(JsonWriter, FloatsTakeTheShortestFormWithAFraction) {
    struct Case {
        double value;
        std::string_view text;
    };
    // The layout changes with magnitude. Large values stay written out up to 1e15 and switch to an
    // exponent at 1e16; small ones stay written out down to 0.00001 and switch at 1e-6. Forms
    // without an exponent always carry a fraction in this table, so that 1.0 does not read back as
    // an integer. The last two rows are the smallest and largest positive finite doubles.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.75, "0.75"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const Case& c : cases) {
        std::string out;
        Writer w(out);
        w.f64(c.value);
        EXPECT_EQ(out, c.text);
        // Whatever the form, it reads back as the same double.
        auto back = parse(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(read_value<double>(*back).value(), c.value);
    }
    // JSON has no spelling for these two, so they are written as null. A plain double would then
    // refuse to read that null back, as the typed tests show.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(to_string(bad), "null");
    }
}

TEST(JsonWriter, IndentedLayout) {
    auto v = parse(R"({"a":1,"b":[],"c":{},"d":["x","y"],"e":{"f":{"g":null}},"h":[[1],{}]})",
                   KeyOrder::document);
    ASSERT_TRUE(v);
    // Empty containers stay closed on one line at every level, like b, c and the {} inside h,
    // while a container with even one item is spread over several lines.
    EXPECT_EQ(to_indented(*v),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [],\n"
              "  \"c\": {},\n"
              "  \"d\": [\n"
              "    \"x\",\n"
              "    \"y\"\n"
              "  ],\n"
              "  \"e\": {\n"
              "    \"f\": {\n"
              "      \"g\": null\n"
              "    }\n"
              "  },\n"
              "  \"h\": [\n"
              "    [\n"
              "      1\n"
              "    ],\n"
              "    {}\n"
              "  ]\n"
              "}");
    // The input has no spare whitespace and was parsed in document order, so the compact form must
    // reproduce it exactly.
    EXPECT_EQ(to_string(*v),
              R"({"a":1,"b":[],"c":{},"d":["x","y"],"e":{"f":{"g":null}},"h":[[1],{}]})");
}

// Commas depend on whether each open container holds an item yet, kept apart for every level,
// the deepest ones included.
TEST(JsonWriter, CommasAtEveryDepth) {
    // The depths crowd around 64 and go beyond 128, where per-level state packed into fixed-size
    // pieces would go wrong. At 130 the output is deeper than parse accepts, so the text is
    // compared directly and not read back.
    for (const int depth : {1, 2, 63, 64, 65, 66, 130}) {
        std::string out;
        Writer w(out);
        std::string expected;
        for (int level = 0; level < depth; ++level) {
            w.begin_array();
            w.u64(1);
            w.begin_object();
            w.key("k");
            w.boolean(true);
            w.end_object();
            // The trailing comma belongs to whatever comes next, either a deeper array or the
            // final null; the writer emits it only when that item begins.
            expected += "[1,{\"k\":true},";
        }
        w.null();
        expected += "null";
        for (int level = 0; level < depth; ++level) {
            w.end_array();
            // Writing into the parent after its child has closed proves that the parent still
            // remembers holding items. Depth 2 gives [1,{"k":true},[1,{"k":true},null],2].
            if (level + 1 < depth) w.u64(2);
            expected += level + 1 < depth ? "],2" : "]";
        }
        EXPECT_EQ(out, expected) << "depth " << depth;
    }
}

// ---- Typed reading ----

TEST(JsonTyped, ScalarTypeErrors) {
    struct Case {
        std::string_view text;
        std::string_view error;  // parsed-value form; the text form adds the position
    };
    const Case cases[] = {
        {R"({"fontSize":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"fontSize":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"fontSize":17.5})", "invalid type: floating point `17.5`, expected u16"},
        {R"({"fontSize":1e3})", "invalid type: floating point `1000.0`, expected u16"},
        {R"({"fontSize":null})", "invalid type: null, expected u16"},
        {R"({"fontSize":true})", "invalid type: boolean `true`, expected u16"},
        {R"({"fontSize":"17"})", "invalid type: string \"17\", expected u16"},
        {R"({"fontSize":[17]})", "invalid type: sequence, expected u16"},
        {R"({"fontSize":{}})", "invalid type: map, expected u16"},
        {R"({"blockSpacing":"1"})", "invalid type: string \"1\", expected f64"},
        {R"({"blockSpacing":null})", "invalid type: null, expected f64"},
        {R"({"inkColors":null})", "invalid type: null, expected a sequence"},
        {R"({"inkColors":["a",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"days":[]})", "invalid type: sequence, expected a map"},
        {R"({"days":{"d":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"days":{"d":-5}})", "invalid value: integer `-5`, expected u32"},
        {R"({"lastNote":5})", "invalid type: integer `5`, expected a string"},
        {R"({"fontSize":"a\"b\n\u0001"})",
         "invalid type: string \"a\\\"b\\n\\u{1}\", expected u16"},
        {"null", "invalid type: null, expected struct EditorConfig"},
        {"\"x\"", "invalid type: string \"x\", expected struct EditorConfig"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_error<Editor>(c.text), c.error) << c.text;
        std::string text = text_error<Editor>(c.text);
        // The text form must give the same message followed by a position, so only the start is
        // compared. Exact columns are pinned in the test that follows.
        EXPECT_TRUE(text.starts_with(c.error)) << c.text << ": " << text;
        EXPECT_NE(text.find(" at line 1 column "), std::string::npos) << text;
    }
}

TEST(JsonTyped, TextFormPositionsFollowTheValue) {
    // After a scalar; before an array or object left unread; after the closing brace for a
    // missing field; at the surplus element of an array.
    EXPECT_EQ(text_error<Editor>("{\n  \"fontSize\": -1\n}"),
              "invalid value: integer `-1`, expected u16 at line 2 column 16");
    // The key and its colon take 12 bytes, so the position lies before the bracket at byte 13: the
    // array was refused without being entered.
    EXPECT_EQ(text_error<Editor>(R"({"fontSize":[1]})"),
              "invalid type: sequence, expected u16 at line 1 column 12");
    // A field can only be known to be missing once the object closes, here at byte 7.
    EXPECT_EQ(text_error<Rev>(R"({"c":1})"), "missing field `d` at line 1 column 7");
    EXPECT_EQ(text_error<Rev>("[1,\"a\",2]"), "trailing characters at line 1 column 8");
    EXPECT_EQ(text_error<Rev>("[1,\"a\",]"), "trailing comma at line 1 column 8");
    EXPECT_EQ(text_error<Rev>("[1]"),
              "invalid length 1, expected struct Rev with 2 elements at "
              "line 1 column 3");
}

TEST(JsonTyped, DefaultsNullAndConversions) {
    auto e = read_text<Editor>(
        R"({"blockSpacing":-3,"inkColors":["c","c",""],"days":{"b":2,"a":1,"b":5}})");
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(e->font_size, 17);
    EXPECT_EQ(e->block_spacing, -3.0);
    EXPECT_EQ(e->ink_colors, (std::vector<std::string>{"c", "c", ""}));
    EXPECT_EQ(e->days, (std::map<std::string, std::uint32_t>{{"a", 1}, {"b", 5}}));
    EXPECT_EQ(to_string(e->days), R"({"a":1,"b":5})");

    // An optional member reads null as absent; an empty array is all defaults.
    auto n = read_text<Editor>(R"({"lastNote":null})");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->last_note);
    EXPECT_EQ(read_text<Editor>("[]")->font_size, 17);
    EXPECT_EQ(read_text<Editor>("[15]")->font_size, 15);
    // A surplus element: trailing characters in text, a length error in the parsed form.
    EXPECT_EQ(text_error<Theme>(R"(["a","b","c","d"])"), "trailing characters at line 1 column 14");
    // The parsed form already knows the whole array, so it reports the full length of 4 against a
    // record of three fields.
    EXPECT_EQ(value_error<Theme>(R"(["a","b","c","d"])"),
              "invalid length 4, expected fewer elements in array");

    // The conversion of a field applies to every value read, in both forms.
    EXPECT_EQ(read_text<Theme>(R"({"emojiStyle":"system"})")->emoji_style, "colour");
    EXPECT_EQ(read_value<Theme>(*parse(R"(["dark","x","system"])"))->emoji_style, "colour");
    // The conversion compares exactly, so a capital letter keeps the value as it was.
    EXPECT_EQ(read_text<Theme>(R"({"emojiStyle":"System"})")->emoji_style, "System");
}

TEST(JsonTyped, RepeatedUnknownAndOrderOfMembers) {
    // A repeated field fails in text, even with equal values; the parsed form keeps the last.
    EXPECT_EQ(text_error<Theme>(R"({"mode":"a","mode":"a"})"),
              "duplicate field `mode` at line 1 column 18");
    // Parsing in the default order has already dropped the first mode, so the typed reader sees a
    // single member and has nothing to complain about.
    EXPECT_EQ(read_value<Theme>(*parse(R"({"mode":"a","mode":"b"})"))->mode, "b");
    // The position is the closing quote of the second key, byte 19: the repeat is reported before
    // its value is read.
    EXPECT_EQ(text_error<Root>(R"({"theme":{},"theme":{}})"),
              "duplicate field `theme` at line 1 column 19");

    // Unknown keys are skipped at every level, but in text they must be well-formed.
    auto r = read_text<Root>(R"({"x":[{"y":null}],"theme":{"z":1,"mode":"dark"},"x":2})");
    // The unknown key x appears twice without harm, because only known fields are checked for
    // repeats.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->theme.mode, "dark");
    EXPECT_EQ(r->theme.id, "onyx");
    EXPECT_EQ(text_error<Root>(R"({"x":[1,]})"), "trailing comma at line 1 column 9");

    // Text order decides in the text form, key order in the parsed-value form.
    const char* both = R"({"mode":5,"id":6})";
    // The default parse sorts keys, so id comes before mode and its 6 fails first.
    EXPECT_EQ(value_error<Theme>(both), "invalid type: integer `6`, expected a string");
    EXPECT_EQ(text_error<Theme>(both),
              "invalid type: integer `5`, expected a string at line 1 column 9");

    // A type error deep inside a section ends the whole reading before later syntax errors.
    EXPECT_EQ(text_error<Root>(R"({"editor":{"fontSize":"x"}, oops)"),
              "invalid type: string \"x\", expected u16 at line 1 column 25");
}

TEST(JsonTyped, RequiredOptionalAndDefaultedFields) {
    // The first missing field in declaration order is named.
    EXPECT_EQ(value_error<Resource>("{}"), "missing field `id`");
    EXPECT_EQ(value_error<Resource>(R"({"id":"a"})"), "missing field `rev`");
    // An error inside a nested record names the bare field, without the path through rev.
    EXPECT_EQ(value_error<Resource>(R"({"id":"a","rev":{"d":"x"}})"), "missing field `c`");
    EXPECT_EQ(value_error<Resource>(R"({"id":"a","rev":{"c":-1,"d":"x"}})"),
              "invalid value: integer `-1`, expected u64");
    // A nested record may take the array form inside an object. The array [1,"d"] reads well, so
    // the reading goes on to fail at deletedAt.
    EXPECT_EQ(value_error<Resource>(R"({"id":"a","rev":[1,"d"],"deletedAt":1.5})"),
              "invalid type: floating point `1.5`, expected i64");
    // The count of 4 includes the defaulted and optional fields, although rev is the only required
    // one absent here.
    EXPECT_EQ(value_error<Resource>(R"(["a"])"),
              "invalid length 1, expected struct Resource with 4 elements");

    auto r = read_text<Resource>(
        R"({"id":"a","rev":{"c":18446744073709551615,"d":"x"},"deletedAt":null})");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rev.c, std::numeric_limits<std::uint64_t>::max());
    // The key was absent, so this value comes from the defaulted option; deleted_at below was
    // present, but null.
    EXPECT_FALSE(r->deleted);
    EXPECT_FALSE(r->deleted_at);
    // Trailing optional members may be left out of the array form.
    auto a = read_text<Resource>(R"(["a",[1,"d"]])");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rev.d, "d");

    // A key left out when it has no value; written when it has one.
    EXPECT_EQ(to_string(*r),
              R"({"id":"a","rev":{"c":18446744073709551615,"d":"x"},"deleted":false})");
    r->deleted_at = -5;
    EXPECT_EQ(
        to_string(*r),
        R"({"id":"a","rev":{"c":18446744073709551615,"d":"x"},"deleted":false,"deletedAt":-5})");
}

TEST(JsonTyped, TaggedVariants) {
    struct Case {
        std::string_view text;
        std::string_view error;  // "ok" when it reads
    };
    // The tag may stand anywhere in an object but must come first in an array. Array lengths are
    // counted after the tag is taken off, so ["cloud","e"] has length 1 and ["folder","/p","x"]
    // has length 2. Tags are case-sensitive, and unknown keys beside the variant's fields are
    // ignored.
    const Case cases[] = {
        {R"({"path":"/p","kind":"folder"})", "ok"},
        {R"({"kind":"cloud","vault":"v","email":"e","extra":[1]})", "ok"},
        {R"(["folder","/p"])", "ok"},
        {R"({"path":"/p"})", "missing field `kind`"},
        {"[]", "missing field `kind`"},
        {R"({"kind":"ftp"})", "unknown variant `ftp`, expected `folder` or `cloud`"},
        {R"({"kind":"Folder"})", "unknown variant `Folder`, expected `folder` or `cloud`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":"folder"})", "missing field `path`"},
        {R"({"kind":"folder","path":5})", "invalid type: integer `5`, expected a string"},
        {R"(["folder"])",
         "invalid length 0, expected struct variant Target::Folder with 1 element"},
        {R"(["cloud","e"])",
         "invalid length 1, expected struct variant Target::Cloud with 2 elements"},
        {R"(["folder","/p","x"])", "invalid length 2, expected 1 element in sequence"},
        {"\"folder\"", "invalid type: string \"folder\", expected internally tagged enum Target"},
        {"null", "invalid type: null, expected internally tagged enum Target"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_error<Target>(c.text), c.error) << c.text;
        std::string text = text_error<Target>(c.text);
        EXPECT_TRUE(text.starts_with(c.error)) << c.text << ": " << text;
    }

    auto cloud = read_text<Target>(R"({"email":"e","vault":"v","kind":"cloud"})");
    ASSERT_TRUE(cloud);
    // The tag is written first, wherever it stood in the input, followed by the fields in the
    // order they were registered.
    EXPECT_EQ(to_string(*cloud), R"({"kind":"cloud","email":"e","vault":"v"})");

    // In text, a repeated kind fails when it is met, and so does a repeated variant field;
    // the variant's errors stand where the object ended.
    EXPECT_EQ(text_error<Target>(R"({"kind":"folder","kind":"folder"})"),
              "duplicate field `kind` at line 1 column 23");
    // A plain record would report the repeat at its key, byte 34. Here the fields are matched only
    // after the object has been read, so the column is that of the closing brace, 39.
    EXPECT_EQ(text_error<Target>(R"({"kind":"folder","path":"a","path":"b"})"),
              "duplicate field `path` at line 1 column 39");
    // An unknown tag does not wait for the object to end: column 13 is the closing quote of "ftp",
    // one byte before the brace.
    EXPECT_EQ(text_error<Target>(R"({"kind":"ftp"})"),
              "unknown variant `ftp`, expected `folder` or `cloud` at line 1 column 13");
}

TEST(JsonTyped, ReadMemberOfArguments) {
    auto args = parse(R"({"rel":"a.md","baseHash":null,"count":-2})");
    ASSERT_TRUE(args);
    EXPECT_EQ(read_member<std::string>(*args, "rel").value(), "a.md");
    EXPECT_EQ(read_member<std::optional<std::string>>(*args, "baseHash").value(), std::nullopt);
    // An absent member and an explicit null both give an empty optional. A plain string tells them
    // apart below, as a missing field and as a type error.
    EXPECT_EQ(read_member<std::optional<std::string>>(*args, "other").value(), std::nullopt);
    EXPECT_EQ(read_member<std::string>(*args, "missing").error().text(), "missing field `missing`");
    EXPECT_EQ(read_member<std::uint32_t>(*args, "count").error().text(),
              "invalid value: integer `-2`, expected u32");
    EXPECT_EQ(read_member<std::string>(*args, "baseHash").error().text(),
              "invalid type: null, expected a string");
    EXPECT_EQ(read_member<Theme>(*args, "rel").error().text(),
              "invalid type: string \"a.md\", expected struct ThemeConfig");
}

TEST(JsonTyped, ReaderLeavesSectionsAtTheirEnd) {
    // Sections can be read one by one from the reader, as a loader salvaging a file would.
    Reader reader(R"({"theme":{"mode":"m"},"version":3})");
    // Calls must keep this order: open the object, ask for a key, read that key's value in full,
    // then ask for the next key.
    ASSERT_TRUE(reader.begin_object());
    auto key = reader.next_key();
    // The result has three layers: whether reading succeeded, whether there is another key, and
    // the key itself. Testing them in this order avoids looking into an empty layer.
    ASSERT_TRUE(key && *key && **key == "theme");
    Theme theme;
    ASSERT_TRUE(read(reader, theme));
    EXPECT_EQ(theme.mode, "m");
    key = reader.next_key();
    ASSERT_TRUE(key && *key && **key == "version");
    std::uint32_t version = 0;
    ASSERT_TRUE(read(reader, version));
    EXPECT_EQ(version, 3u);
    key = reader.next_key();
    // The end of the object is a success that holds no key, which is different from a failed read.
    ASSERT_TRUE(key && !*key);
    EXPECT_TRUE(reader.finish());
}

}  // namespace
}  // namespace korvane::json
