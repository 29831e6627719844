// The metadata extracted from a corpus of notes built from the pieces that the readers treat
// specially (tags, headings, math, link destinations, comments, fences, tasks, Unicode white
// space and letters, invalid bytes), checked against the values the extraction gave when the
// corpus was made. Any change to what a note yields shows here first.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "base/json/json.hpp"
#include "markdown/note_entry.hpp"
#include "markdown/note_meta.hpp"
#include "markdown/tags.hpp"

namespace korvane {
namespace {

constexpr const char* kPieces[] = {
    "#tag",
    "#Tag/Sub-x_",
    "# ",
    "## Head",
    "#",
    "##",
    " ",
    "\n",
    "\r\n",
    "\n\n",
    "\t",
    "word",
    "Zürich",
    "日本語",
    "\xF0\x9F\x9A\x80",
    "#ÉCOLE",
    "#日本",
    "#123",
    "#fff",
    "#c0ffee",
    "$",
    "$$",
    "\\$",
    "x$y",
    "](",
    "(",
    ")",
    "[a](b (c) d)",
    "[[Wiki]]",
    "[[a|b]]",
    "![[embed]]",
    "![i](p.png)",
    "<!--",
    "-->",
    "```\n",
    "`code #x`",
    "- [ ] ",
    "* [x] ",
    "1. [ ] ",
    "---\n",
    "tags: [a, b]\n",
    "\xE3\x80\x80",
    "\xC2\xA0",
    "\xC2\x85",
    "\xE2\x80\xA8",
    "\xFF",
    "\xC3",
    "\xE2\x82",
    "\xED\xA0\x80",
    "(#in)",
    ",#c",
    ":#d",
    ";#e",
    "a#b",
    "#-/",
    "İ",
    "ǅ",
    "Σ",
    "#a\xCC\x81",
    "e\xCC\x81",
    "%%",
    "| a | b |",
};

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

std::string corpus_note(std::size_t i) {
    Rng rng{i * 0x9E3779B97F4A7C15ull + 7};
    std::string note;
    if (i % 4 == 0) note += "---\ntitle: T" + std::to_string(i) + "\ntags: [x, #Y]\n---\n";
    const std::size_t pieces = 5 + rng.next() % 60;
    for (std::size_t p = 0; p < pieces; ++p) note += kPieces[rng.next() % std::size(kPieces)];
    return note;
}

std::uint64_t fnv(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return (hash ^ 0xFF) * 1099511628211ull;
}

TEST(NoteMetaCorpus, ExtractsWhatItAlwaysHas) {
    std::uint64_t entries = 14695981039346656037ull;
    std::uint64_t tags = entries;
    std::uint64_t words = 0;
    std::size_t tagged = 0;
    for (std::size_t i = 0; i < 4000; ++i) {
        const std::string note = corpus_note(i);
        const IndexEntry entry =
            extract_note_meta("f/n" + std::to_string(i) + ".md", note, 5, note.size());
        std::string out;
        json::Writer w(out);
        json::write(w, entry);
        entries = fnv(entries, out);
        for (const std::string& tag : body_tags(note)) tags = fnv(tags, tag);
        words += count_words(note);
        tagged += entry.tags.empty() ? 0 : 1;
    }
    EXPECT_EQ(tagged, 3164u);
    EXPECT_EQ(words, 62588u);
    EXPECT_EQ(tags, 5071492928953958972ull);
    EXPECT_EQ(entries, 7762088558344818531ull);
}

}  // namespace
}  // namespace korvane
