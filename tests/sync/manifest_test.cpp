/*
 * Pins down the manifest's text in both directions: the exact bytes the writers produce, and what
 * the reader accepts or refuses. Written text is compared whole and then read back into an equal
 * Manifest. serialize_remote_manifest_from, which reuses an earlier text, is held to the output of
 * serialize_remote_manifest for the same records, with splice_fixture supplying the starting
 * point. The error tests compare fixed messages, with a position when text was read and without
 * one when an already parsed value was.
 */
#include "sync/engine/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "sync/engine/remote_manifest.hpp"

namespace korvane::sync {
namespace {

// Empty folders are still written, while empty "unplaced" and damage marks leave no key at all. No
// newline follows the last brace.
constexpr std::string_view kEmptyText =
    "{\n  \"version\": 1,\n  \"resources\": {},\n  \"folders\": []\n}";

// Returns the empty string if the text was accepted after all, so the caller's comparison with a
// message fails as well.
std::string read_error(std::string_view text) {
    auto m = deserialize_manifest(text);
    EXPECT_FALSE(m.has_value()) << text;
    return m ? std::string{} : m.error().detail;
}

TEST(Manifest, EmptyManifestRoundTripsByteForByte) {
    EXPECT_EQ(serialize_manifest_pretty(Manifest{}), kEmptyText);
    EXPECT_EQ(deserialize_manifest(kEmptyText).value(), Manifest{});
    // The members may also come as an array in their fixed order, and the fourth, the unplaced
    // ids, may be left out.
    EXPECT_EQ(deserialize_manifest("[1, {}, []]").value(), Manifest{});
}

TEST(Manifest, WritesMembersInOrderWithEscapesAndOptionalKeys) {
    Manifest m;
    m.resources["b"] = Resource{"b", "note", "x/\"q\"\t\x01.md", "ff", Rev{3, "dev"}, true, -5};
    m.resources["a"] = Resource{"a", "note", "é/a.md", "00", Rev{1, "d"}, false, std::nullopt};
    // Order is by byte value, so the capital "B" comes before "a/c" and "b".
    m.folders = {"b", "B", "a/c"};
    m.unplaced = {"a"};
    const std::string expected = R"({
  "version": 1,
  "resources": {
    "a": {
      "id": "a",
      "kind": "note",
      "path": "é/a.md",
      "hash": "00",
      "rev": {
        "c": 1,
        "d": "d"
      },
      "deleted": false
    },
    "b": {
      "id": "b",
      "kind": "note",
      "path": "x/\"q\"\t\u0001.md",
      "hash": "ff",
      "rev": {
        "c": 3,
        "d": "dev"
      },
      "deleted": true,
      "deletedAt": -5
    }
  },
  "folders": [
    "B",
    "a/c",
    "b"
  ],
  "unplaced": [
    "a"
  ]
})";
    EXPECT_EQ(serialize_manifest_pretty(m), expected);
    EXPECT_EQ(deserialize_manifest(expected).value(), m);
}

// The location's copy is the pretty form with the damage marks last; without marks it is the
// pretty form itself, and the marks never hide the manifest from a reader.
TEST(Manifest, RemoteFormAddsDamageMarksAfterTheMembers) {
    Manifest m;
    m.resources["a"] = Resource{"a", "note", "a.md", "00", Rev{1, "d"}, false, std::nullopt};
    m.unplaced = {"u"};
    EXPECT_EQ(serialize_remote_manifest(m, {}), serialize_manifest_pretty(m));
    EXPECT_EQ(serialize_remote_manifest(Manifest{}, {}), kEmptyText);
    const std::string expected = R"({
  "version": 1,
  "resources": {
    "a": {
      "id": "a",
      "kind": "note",
      "path": "a.md",
      "hash": "00",
      "rev": {
        "c": 1,
        "d": "d"
      },
      "deleted": false
    }
  },
  "folders": [],
  "unplaced": [
    "u"
  ],
  "damaged": [
    "0f",
    "ab"
  ]
})";
    // The marks are written in sorted order, "0f" before "ab", whatever order they were given in.
    EXPECT_EQ(serialize_remote_manifest(m, {"ab", "0f"}), expected);
    // The reader passes over "damaged" as an unknown member, so the marks do not come back in the
    // Manifest.
    EXPECT_EQ(deserialize_manifest(expected).value(), m);
    EXPECT_EQ(serialize_remote_manifest(Manifest{}, {"ff"}),
              "{\n  \"version\": 1,\n  \"resources\": {},\n  \"folders\": [],\n  \"damaged\": "
              "[\n    \"ff\"\n  ]\n}");
}

// Records of every shape the writer has: escapes in a path, a deletion time, devices seen.
Manifest splice_fixture() {
    Manifest m;
    for (int i = 0; i < 12; ++i) {
        // Starting at 10 gives all twelve ids, id-10 to id-21, two digits, so their text order is
        // also their number order. The cases below rely on that to pick the first, the last and
        // neighbours.
        const std::string id = "id-" + std::to_string(10 + i);
        Resource r{id, "note",
                   "Area " + std::to_string(i % 3) + "/Note " + std::to_string(i) + ".md",
                   std::string(64, static_cast<char>('a' + i % 6)), Rev{1u + i, "dev-a"}};
        // The three conditions overlap only in part: id-11, id-15 and id-19 get escapes, id-12 and
        // id-17 a deletion time, and id-10, id-13, id-16 and id-19 devices seen. Some records stay
        // plain.
        if (i % 4 == 1) r.path = "x/\"q\"\t\x01 " + std::to_string(i) + ".md";
        if (i % 5 == 2) r.deleted = true, r.deleted_at = 1'700'000'000 + i;
        if (i % 3 == 0) r.seen = {{"dev-a", 1u + i}, {"dev-b", 7}};
        m.resources.emplace(id, std::move(r));
    }
    m.folders = {"Area 0", "Area 1", "Area 2"};
    return m;
}

// The text made from the earlier text is the whole text, byte for byte, whatever changed, and
// whether or not the earlier text's buffer had room for it to be made there.
TEST(Manifest, TextMadeFromTheEarlierTextIsTheWholeText) {
    const Manifest before = splice_fixture();
    const std::set<std::string> none;
    struct Case {
        const char* what;
        std::function<void(Manifest&, std::set<std::string>&)> change;
    };
    // Makes a record's text longer: id-15 goes from revision 6 to 106 and gains a device, so
    // whatever follows it has to move.
    const auto bump = [](Manifest& m, const std::string& id) {
        Resource& r = m.resources.at(id);
        r.hash = std::string(64, 'f');
        r.rev.c += 100;  // longer than before
        r.seen["dev-c"] = r.rev.c;
    };
    const Case cases[] = {
        {"nothing", [](Manifest&, std::set<std::string>&) {}},
        {"one in the middle", [&](Manifest& m, auto&) { bump(m, "id-15"); }},
        {"the first and the last", [&](Manifest& m, auto&) { bump(m, "id-10"), bump(m, "id-21"); }},
        {"shorter", [](Manifest& m, auto&) { m.resources.at("id-13").path = "a.md"; }},
        {"every one",
         [&](Manifest& m, auto&) {
             for (auto& [id, r] : m.resources) bump(m, id);
         }},
        {"deleted",
         [](Manifest& m, auto&) {
             m.resources.at("id-16").deleted = true;
             m.resources.at("id-16").deleted_at = 5;
         }},
        {"added first, between and last",
         [](Manifest& m, auto&) {
             // Sorted as text, id-0 comes before id-10, id-155 falls between id-15 and id-16, and
             // id-99 follows id-21.
             for (const char* id : {"id-0", "id-155", "id-99"})
                 m.resources[id] = Resource{id, "note", std::string(id) + ".md", "00", Rev{1, "d"}};
         }},
        {"taken out first, between and last",
         [](Manifest& m, auto&) {
             // id-14 and id-15 are neighbours, so a run of two goes as well as the records at both
             // ends, where the commas differ.
             for (const char* id : {"id-10", "id-14", "id-15", "id-21"}) m.resources.erase(id);
         }},
        {"all but one taken out",
         [](Manifest& m, auto&) {
             // The record that stays has lost its neighbours on both sides, so it must end without
             // a comma.
             std::erase_if(m.resources, [](const auto& e) { return e.first != "id-17"; });
         }},
        {"added and taken out",
         [&](Manifest& m, auto&) {
             // id-120 sorts exactly where id-12 was and just before the changed id-13, so a
             // removal, an addition and a rewrite meet at one spot.
             m.resources.erase("id-12");
             m.resources["id-120"] = Resource{"id-120", "note", "n.md", "01", Rev{2, "d"}};
             bump(m, "id-13");
         }},
        {"marks, folders and unplaced ids",
         [&](Manifest& m, std::set<std::string>& damaged) {
             // Changes what follows the records: a longer folder list, and the "unplaced" and
             // "damaged" keys that the earlier text does not have.
             damaged = {std::string(64, 'b')};
             m.folders.insert("Area 3");
             m.unplaced = {"id-11"};
             bump(m, "id-11");
         }},
        {"no record left", [](Manifest& m, auto&) { m.resources.clear(); }},
    };
    for (const Case& c : cases) {
        Manifest after = before;
        std::set<std::string> damaged;
        c.change(after, damaged);
        const std::string whole = serialize_remote_manifest(after, damaged);
        for (const bool room : {false, true}) {
            // Built anew each round, because the call takes the string over and its buffer may
            // become the result.
            std::string earlier = serialize_remote_manifest(before, none);
            if (room) earlier.reserve(earlier.size() + 4096);
            EXPECT_EQ(serialize_remote_manifest_from(after, damaged, before, std::move(earlier)),
                      whole)
                << c.what << (room ? ", made in place" : "");
        }
    }
}

// An earlier text that is not the writer's layout of the earlier records is not used: its
// records could stand for others, or be read otherwise.
TEST(Manifest, TextMadeFromAnEarlierTextOfOtherRecordsIsTheWholeText) {
    const Manifest before = splice_fixture();
    Manifest after = before;
    after.resources.at("id-14").hash = std::string(64, 'e');
    const std::string pretty = serialize_remote_manifest(before, {});
    // The reader keeps the last of two records under one id: the first is no record of it.
    std::string repeated = pretty;
    // The key is searched for with its line break and four spaces, which finds the record's start
    // and not the "id" member inside it.
    const std::size_t at = repeated.find("\n    \"id-15\"");
    // A record ends at a brace indented by four spaces; the one closing "rev" is deeper and does
    // not match. The 6 takes in the line break, the spaces and the brace, and the comma makes the
    // copy fit in front of the real record.
    std::string stale = repeated.substr(at, repeated.find("\n    }", at) + 6 - at) + ",";
    stale.replace(stale.find("\"path\": \""), 9, "\"path\": \"stale ");
    repeated.insert(at, stale);
    // Confirms that the stale copy cannot be seen by reading: the text gives the same manifest as
    // before, so comparing parsed records would not be enough to reject it.
    ASSERT_EQ(deserialize_manifest(repeated).value(), before);
    Manifest other = before;
    other.resources.erase("id-20");
    // In turn: the same records as json::to_string writes them, one id twice, a record short, no
    // text at all, and an object without members.
    const std::string texts[] = {json::to_string(before), repeated,
                                 serialize_remote_manifest(other, {}), "", "{}"};
    for (const std::string& text : texts)
        EXPECT_EQ(serialize_remote_manifest_from(after, {}, before, text),
                  serialize_remote_manifest(after, {}))
            << text.substr(0, 80);
}

TEST(Manifest, LenientReadingOfOptionalRepeatedAndUnknownMembers) {
    // The first record under "k" must get through the reader with its null deletion time and the
    // extra "z" in its revision, even though the second then takes its place.
    const auto m =
        deserialize_manifest(R"({"seq": [1, {"x": 2}], "version": 2, "folders": ["a", "a"],
        "resources": {"k": {"id": "other", "kind": "note", "path": "p.md", "hash": "h",
                            "rev": {"c": 1, "d": "x", "z": 0}, "deletedAt": null},
                      "k": {"id": "later", "kind": "note", "path": "p.md", "hash": "h",
                            "rev": [2, "y"]}}})")
            .value();
    EXPECT_EQ(m.version, 2u);
    EXPECT_EQ(m.folders, std::set<std::string>{"a"});
    ASSERT_EQ(m.resources.size(), 1u);
    const Resource& r = m.resources.at("k");
    // The map key and the "id" member are not compared: the record stays under "k" and keeps the
    // id it was given.
    EXPECT_EQ(r.id, "later");
    EXPECT_FALSE(r.deleted);
    EXPECT_FALSE(r.deleted_at.has_value());
    EXPECT_EQ(r.rev, (Rev{2, "y"}));
}

TEST(Manifest, ReaderErrorsUseTheFixedTexts) {
    struct Case {
        std::string_view text;
        std::string_view error_start;
    };
    // A member the struct knows may not appear twice, unlike a repeated id or folder. With several
    // fields absent the first in order is named, so the text lacking both reports `version`. An
    // array of one element is too short, although three are enough.
    const Case cases[] = {
        {R"({"version": 1.0, "resources": {}, "folders": []})",
         "invalid type: floating point `1.0`, expected u32"},
        {R"({"version": -1, "resources": {}, "folders": []})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"version": 1, "resources": {}})", "missing field `folders`"},
        {R"({"resources": {}})", "missing field `version`"},
        {R"({"version": 1, "version": 1, "resources": {}, "folders": []})",
         "duplicate field `version`"},
        {R"({"version": 1, "resources": [], "folders": []})",
         "invalid type: sequence, expected a map"},
        {R"({"version": 1, "resources": {"a": {"id": "a", "kind": "note", "path": "p", "hash": "h",
             "rev": {"c": -1, "d": "x"}}}, "folders": []})",
         "invalid value: integer `-1`, expected u64"},
        {R"("x")", "invalid type: string \"x\", expected struct Manifest"},
        {R"([1])", "invalid length 1, expected struct Manifest with 4 elements"},
        {"{\"version\": 1, \"resources\": {}, \"folders\": []} x", "trailing characters"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    // Only the start is compared, because the position in the text may follow the message.
    for (const Case& c : cases)
        EXPECT_TRUE(read_error(c.text).starts_with(c.error_start))
            << c.text << " -> " << read_error(c.text);
    EXPECT_TRUE(read_error(R"({"version": 1.0, "resources": {}, "folders": []})")
                    .contains(" at line 1 column"));
}

// A parsed value no longer knows where it stood in the text, so here the message can be compared
// whole.
TEST(Manifest, ValueReaderHasNoPosition) {
    auto value = json::parse(R"({"version": 1, "resources": {}})").value();
    auto m = deserialize_manifest_value(value);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().detail, "missing field `folders`");
    // Four elements would fill the four members; the fifth is one too many and is refused, not
    // ignored like an unknown key.
    auto long_array = json::parse(R"([1, {}, [], [], 5])").value();
    EXPECT_EQ(deserialize_manifest_value(long_array).error().detail,
              "invalid length 5, expected fewer elements in array");
}

}  // namespace
}  // namespace korvane::sync
