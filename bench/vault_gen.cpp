/*
 * Builds each note from its number alone, so the same count gives the same vault again. make_note
 * seeds its own generator and hands it by reference to the sentence, word and link helpers; they
 * all advance that one state, so adding or moving a draw changes the rest of the note.
 * generate_vault counts upward, gets folder and file name from folder_of and note_name, and writes
 * the text. Links use note_name too, so they match the file names.
 */
#include "vault_gen.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWords[] = {
    "the",     "project", "meeting", "notes",   "about",    "garden", "winter", "budget",
    "review",  "draft",   "ideas",   "library", "travel",   "coffee", "signal", "harbour",
    "river",   "window",  "paper",   "market",  "simple",   "random", "quiet",  "summer",
    "and",     "with",    "for",     "from",    "team",     "plan",   "weekly", "result",
    "design",  "server",  "client",  "reading", "question", "answer", "follow", "up",
    "release", "version", "friday",  "monday",  "research", "paper",  "budget", "of"};

// Accented words, other scripts and emoji, as people write them in notes.
constexpr const char* kForeign[] = {"café",
                                    "naïve",
                                    "Zürich",
                                    "São Paulo",
                                    "Ærøskøbing",
                                    "Ελλάδα",
                                    "привет",
                                    "日本語",
                                    "\xF0\x9F\x9A\x80",
                                    "✅",
                                    "Straße",
                                    "ÉCOLE",
                                    "İstanbul",
                                    "résumé",
                                    "Łódź",
                                    "\xF0\x9F\x98\x80",
                                    "→",
                                    "façade",
                                    "Ångström",
                                    "über"};

constexpr const char* kTags[] = {"#project/alpha", "#todo",  "#idea", "#work",
                                 "#reading",       "#later", "#plan", "#meeting/weekly"};

// An xorshift generator. A state of zero would stay zero for good, so the seed must not be zero;
// the constant make_note adds takes care of note 0. below() needs a nonzero `n`.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(std::size_t percent) { return below(100) < percent; }
};

template <class T, std::size_t N>
const char* pick(Rng& rng, const T (&list)[N]) {
    // N comes from the array type, so the range follows the table. A word listed twice, such as
    // "paper", comes up twice as often.
    return list[rng.below(N)];
}

// Some names carry accents, as notes in other languages do.
bool accented_name(std::size_t i) {
    return i % 13 == 5;
}

std::string note_name(std::size_t i) {
    return (accented_name(i) ? "Réunion " : "Note ") + std::to_string(i);
}

// Another note to link to; notes without non-ASCII text link only to plain names.
std::size_t other_note(Rng& rng, std::size_t i, bool foreign) {
    // Draws from 0 to i. In a plain note a draw of 18 (18 % 13 == 5) becomes 19. The result still
    // never passes i, because i has an accented name only when `foreign` is true.
    const std::size_t other = rng.below(i + 1);
    return foreign || !accented_name(other) ? other : other + 1;
}

std::string folder_of(std::size_t i) {
    // Note 170 is in group 3, which gives "Équipe 0" with no subfolder; note 510 is in group 10,
    // which gives "Équipe 1/Topic 0". Groups 0, 6 and 9 share "Area 0".
    const std::size_t group = i / 50;
    std::string folder = (group % 7 == 3 ? "Équipe " : "Area ") + std::to_string(group / 10);
    if (group % 3 != 0) folder += "/Topic " + std::to_string(group % 10);
    return folder;
}

// Appends 8 to 19 words and ends with a space, so callers can put a tag or link straight after. A
// flag that is false skips its draw, which shifts the later ones.
void sentence(std::string& out, Rng& rng, bool foreign, bool rare) {
    const std::size_t words = 8 + rng.below(12);
    for (std::size_t w = 0; w < words; ++w) {
        if (foreign && rng.chance(2))
            out += pick(rng, kForeign);
        else if (rare && rng.chance(3))
            out += rng.chance(50) ? "Meridian" : "meridian";
        else
            out += pick(rng, kWords);
        out += w + 1 == words ? ". " : " ";
    }
}

}  // namespace

std::string make_note(std::size_t i) {
    Rng rng{i * 2654435761u + 12345};
    rng.next();
    // When this is false the note must stay pure ASCII, so each accented or emoji piece below
    // tests it. One name in 13 is accented and 56% of the others join them, about 59% in all.
    const bool foreign = accented_name(i) || rng.chance(56);
    const bool rare = i % 20 == 7;
    // A target of 2000 to 4999 bytes, tested only between blocks, so a note can end past it. The
    // extra 512 bytes reserved leave room for that.
    const std::size_t size = 2000 + rng.below(3000);
    std::string note;
    note.reserve(size + 512);
    if (rng.chance(40)) {
        note += "---\ntitle: " + note_name(i) + "\ntags: [work, ";
        note += foreign && rng.chance(50) ? "réunion" : "plan";
        note += "]\n";
        if (rng.chance(30)) note += "aliases: [N" + std::to_string(i) + "]\n";
        if (foreign && rng.chance(20)) note += "icon: \xF0\x9F\x93\x9D\n";
        note += "---\n";
    }
    note += "# " + note_name(i) + "\n\n";
    std::size_t section = 0;
    while (note.size() < size) {
        // Values 4 and 5 take the default branch and 3 falls through to it 70% of the time, so
        // paragraphs are 2.7 of 6 blocks, or 45%.
        switch (rng.below(6)) {
            case 0:
                note += "## Section " + std::to_string(++section);
                if (rare && section == 2) note += " Meridian";
                note += "\n\n";
                break;
            case 1:
                for (std::size_t k = 0, n = 2 + rng.below(4); k < n; ++k) {
                    note += rng.chance(50) ? "- [ ] " : "- [x] ";
                    sentence(note, rng, foreign, rare);
                    if (rng.chance(30)) note += pick(rng, kTags);
                    note += "\n";
                }
                note += "\n";
                break;
            case 2:
                for (std::size_t k = 0, n = 2 + rng.below(4); k < n; ++k) {
                    note += "- ";
                    sentence(note, rng, foreign, rare);
                    note += "see [[" + note_name(other_note(rng, i, foreign)) + "]]\n";
                }
                note += "\n";
                break;
            case 3:
                if (rng.chance(30)) {
                    note += "```js\nconst value = compute('#not-a-tag');\n```\n\n";
                    break;
                }
                [[fallthrough]];
            default:
                for (std::size_t k = 0, n = 2 + rng.below(3); k < n; ++k)
                    sentence(note, rng, foreign, rare);
                if (rng.chance(40)) {
                    const std::size_t other = other_note(rng, i, foreign);
                    note += "Read [" + note_name(other) + "](" + note_name(other) + ".md) ";
                }
                if (rng.chance(40)) note += pick(rng, kTags);
                note += "\n\n";
        }
    }
    return note;
}

void generate_vault(const fs::path& root, std::size_t notes) {
    fs::create_directories(root / ".korvane");
    fs::create_directories(root / ".trash");
    fs::create_directories(root / "attachments");
    std::ofstream(root / ".korvane" / "vault.json") << "{\"id\":\"bench\"}\n";
    std::ofstream(root / ".trash" / "Old note.md") << make_note(0);
    std::ofstream(root / "attachments" / "image.png", std::ios::binary)
        << std::string(2048, '\x89');
    std::string last;
    for (std::size_t i = 0; i < notes; ++i) {
        const std::string folder = folder_of(i);
        const fs::path dir = root / folder;
        // Compares with the previous note's folder only. "Area 0" comes back at note 300 and is
        // requested again, which create_directories accepts for an existing folder.
        if (folder != last) {
            fs::create_directories(dir);
            last = folder;
        }
        std::ofstream(dir / (note_name(i) + ".md"), std::ios::binary) << make_note(i);
        if (i % 500 == 0) std::ofstream(dir / "diagram.png", std::ios::binary) << "\x89PNG";
    }
}

}  // namespace korvane::bench
