#include "sync/engine/manifest.hpp"

#include <gtest/gtest.h>

#include "sync/engine/remote_manifest.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kEmptyText =
    "{\n  \"version\": 1,\n  \"resources\": {},\n  \"folders\": []\n}";

std::string read_error(std::string_view text) {
    auto m = deserialize_manifest(text);
    EXPECT_FALSE(m.has_value()) << text;
    return m ? std::string{} : m.error().detail;
}

TEST(Manifest, EmptyManifestRoundTripsByteForByte) {
    EXPECT_EQ(serialize_manifest_pretty(Manifest{}), kEmptyText);
    EXPECT_EQ(deserialize_manifest(kEmptyText).value(), Manifest{});
    EXPECT_EQ(deserialize_manifest("[1, {}, []]").value(), Manifest{});
}

TEST(Manifest, WritesMembersInOrderWithEscapesAndOptionalKeys) {
    Manifest m;
    m.resources["b"] = Resource{"b", "note", "x/\"q\"\t\x01.md", "ff", Rev{3, "dev"}, true, -5};
    m.resources["a"] = Resource{"a", "note", "é/a.md", "00", Rev{1, "d"}, false, std::nullopt};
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
    EXPECT_EQ(serialize_remote_manifest(m, {"ab", "0f"}), expected);
    EXPECT_EQ(deserialize_manifest(expected).value(), m);
    EXPECT_EQ(serialize_remote_manifest(Manifest{}, {"ff"}),
              "{\n  \"version\": 1,\n  \"resources\": {},\n  \"folders\": [],\n  \"damaged\": "
              "[\n    \"ff\"\n  ]\n}");
}

TEST(Manifest, LenientReadingOfOptionalRepeatedAndUnknownMembers) {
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
    for (const Case& c : cases)
        EXPECT_TRUE(read_error(c.text).starts_with(c.error_start))
            << c.text << " -> " << read_error(c.text);
    EXPECT_TRUE(read_error(R"({"version": 1.0, "resources": {}, "folders": []})")
                    .contains(" at line 1 column"));
}

TEST(Manifest, ValueReaderHasNoPosition) {
    auto value = json::parse(R"({"version": 1, "resources": {}})").value();
    auto m = deserialize_manifest_value(value);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().detail, "missing field `folders`");
    auto long_array = json::parse(R"([1, {}, [], [], 5])").value();
    EXPECT_EQ(deserialize_manifest_value(long_array).error().detail,
              "invalid length 5, expected fewer elements in array");
}

}  // namespace
}  // namespace korvane::sync
