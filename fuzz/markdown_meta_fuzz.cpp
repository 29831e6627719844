// Any note text, valid UTF-8 or not: front matter, tags, links, headings, tasks, words and the
// title are taken out, and front matter updated, without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/markdown_meta.hpp"

using namespace korvane;

namespace {

void read_note(std::string_view text) {
    const IndexEntry entry = extract_note_meta("dir/Note.md", text, 0, text.size());
    // Told that the whole text passes the NFC quick check, as the index's reader tells it, the
    // reader must find the same entry.
    const unicode::Utf8Checks checks = unicode::check_utf8_and_nfc(text);
    if (checks.valid && checks.nfc_quick &&
        extract_note_meta("dir/Note.md", text, 0, text.size(), true) != entry)
        std::abort();
    const FrontMatterSplit split = split_front_matter(text);
    const std::string_view front = split.front_matter.value_or("");
    (void)front_matter_value(front, "title");
    (void)front_matter_aliases(front);
    (void)front_matter_tags(front);
    (void)strip_comments(text);
    (void)prose_text(text);
    (void)note_words(text);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        (void)heading_from_line(line);
        (void)fence_marker(line);
        start = end + 1;
    }
    (void)update_front_matter(text, "title",
                              text.substr(0, std::min<std::size_t>(text.size(), 12)));
    (void)update_front_matter(text, "tags", std::nullopt);
    (void)front_matter_scalar(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    read_note(raw);
    read_note(utf8_lossy(raw));
    return 0;
}
