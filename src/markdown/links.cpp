#include "markdown/links.hpp"

#include <unordered_set>

#include "base/fs/names.hpp"
#include "base/text/percent.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/line_rules.hpp"

namespace korvane {

using namespace markdown_rules;

namespace {

class UniqueLinks {
  public:
    explicit UniqueLinks(std::vector<NoteLink>& links) : links_(links) {}

    // Short lists, as most notes have, are searched in place; longer ones through a set. The
    // target's text is copied only once it is known to be new.
    void push(std::string_view target, LinkKind kind) {
        if (target.empty()) return;
        if (links_.size() < kScanned) {
            for (const NoteLink& link : links_)
                if (link.kind == kind && same_text(link.target, target)) return;
        } else {
            if (seen_.empty())
                for (const NoteLink& link : links_) seen_.insert(key(link.target, link.kind));
            if (!seen_.insert(key(target, kind)).second) return;
        }
        links_.push_back({std::string(target), kind});
    }

  private:
    // A note's targets are mostly names of one length that differ at their end ("Note 18",
    // "Note 25"): the last byte tells most of them apart without a call to compare the rest.
    static bool same_text(std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
    }

    static std::string key(std::string_view target, LinkKind kind) {
        std::string out(link_kind_name(kind));
        out += '\n';
        out += target;
        return out;
    }

    static constexpr std::size_t kScanned = 32;
    std::vector<NoteLink>& links_;
    std::unordered_set<std::string> seen_;
};

// `text` decoded into `out` when it holds a "%" and decodes to UTF-8, else `text` itself.
std::string_view percent_decode(std::string_view text, std::string& out) {
    // Without a "%" there is nothing to decode, and the text is its own answer either way.
    if (text.find('%') == std::string_view::npos) return text;
    out = percent_decode_lenient(text);
    if (!is_valid_utf8(out)) return text;
    return out;
}

void wiki_links(std::string_view text, UniqueLinks& links) {
    std::size_t pos = 0;
    std::size_t close = 0;
    while (true) {
        const std::size_t open = find_pair(text, '[', '[', pos);
        if (open == std::string_view::npos) return;
        // The first "]]" after an earlier opening is also the first after this one while it
        // still lies beyond it, which keeps many unclosed openings linear.
        if (close < open + 2) close = find_pair(text, ']', ']', open + 2);
        if (close == std::string_view::npos) return;
        const std::string_view inner = text.substr(open + 2, close - open - 2);
        if (inner.find('\n') != std::string_view::npos ||
            find_pair(inner, '[', '[', 0) != std::string_view::npos) {
            pos = open + 2;
            continue;
        }
        std::string_view target = inner.substr(0, inner.find('|'));
        target = trim_text(target.substr(0, target.find('#')));
        if (target.ends_with('\\')) target = trim_text(target.substr(0, target.size() - 1));
        links.push(target, LinkKind::wiki);
        pos = close + 2;
    }
}

// Drops a trailing link title in double or single quotes.
std::string_view drop_link_title(std::string_view dest) {
    for (const char quote : {'"', '\''}) {
        if (dest.size() < 2 || dest.back() != quote) continue;
        const std::size_t earlier = dest.rfind(quote, dest.size() - 2);
        if (earlier != std::string_view::npos) dest = trim_text(dest.substr(0, earlier));
    }
    return dest;
}

void markdown_links(std::string_view text, UniqueLinks& links) {
    constexpr auto npos = std::string_view::npos;
    // The first "](" is looked for once: it decides whether there is anything to match at all.
    std::size_t mark = find_pair(text, ']', '(', 0);
    if (mark == npos) return;
    ParenMatches match(text);
    std::string decoded;         // a destination with percent escapes, decoded
    std::size_t next_paren = 0;  // first ")" at or after the last position asked for
    std::size_t pos = 0;
    std::size_t resume = 0;
    for (bool first = true;; first = false) {
        if (!first) mark = find_pair(text, ']', '(', pos);
        if (mark == npos) return;
        // An image when the nearest "[" since the resume point follows a "!".
        bool image = false;
        for (std::size_t k = mark; k > resume;) {
            if (text[--k] == '[') {
                image = k > resume && text[k - 1] == '!';
                break;
            }
        }
        if (image) {
            pos = mark + 2;
            resume = mark;
            continue;
        }

        const std::size_t after = mark + 2;
        std::string_view dest;
        std::size_t end = npos;
        const std::size_t lead =
            after + (trim_leading(text.substr(after)).data() - text.substr(after).data());
        if (lead < text.size() && text[lead] == '<') {
            const std::size_t gt = text.find_first_of(">\n", lead + 1);
            if (gt != npos && text[gt] == '>') {
                if (next_paren != npos && next_paren < gt + 1) next_paren = text.find(')', gt + 1);
                if (next_paren != npos) {
                    dest = text.substr(lead + 1, gt - lead - 1);
                    end = next_paren;
                }
            }
        }
        if (end == npos) {
            // The ")" at depth 0 after "(" is the one that matches the "(" of "](".
            const std::size_t j = match[mark + 1];
            if (j == kNoMatch) {
                pos = after;
                resume = mark;
                continue;
            }
            dest = drop_link_title(trim_text(text.substr(after, j - after)));
            end = j;
        }

        const std::string_view path = trim_text(dest.substr(0, dest.find('#')));
        const std::string_view target = percent_decode(path, decoded);
        if (has_note_extension(target) && target.find("://") == std::string_view::npos)
            links.push(target, LinkKind::md);
        pos = end + 1;
        resume = end;
    }
}

}  // namespace

void links_in_cleaned(std::string_view cleaned, std::vector<NoteLink>& links) {
    UniqueLinks unique(links);
    wiki_links(cleaned, unique);
    markdown_links(cleaned, unique);
}

std::vector<NoteLink> links_in_cleaned(std::string_view cleaned) {
    std::vector<NoteLink> links;
    links_in_cleaned(cleaned, links);
    return links;
}

std::vector<NoteHeading> headings_in_cleaned(std::string_view cleaned) {
    std::vector<NoteHeading> headings;
    for_each_line(cleaned, [&](std::string_view line) {
        if (std::optional<NoteHeading> heading = heading_from_line(line))
            headings.push_back(std::move(*heading));
    });
    return headings;
}

std::vector<NoteLink> note_links(std::string_view body) {
    return links_in_cleaned(cleaned_prose(body));
}

std::vector<NoteHeading> note_headings(std::string_view body) {
    return headings_in_cleaned(cleaned_prose(body));
}

std::optional<NoteHeading> heading_from_line(std::string_view line) {
    line = trim_leading(line);
    const std::size_t run = line.find_first_not_of('#');
    if (run == 0 || run == std::string_view::npos || run > 6) return std::nullopt;
    if (line[run] != ' ' && line[run] != '\t') return std::nullopt;
    // The space after the "#"s is passed over inline, so that a heading's text is mostly trimmed
    // without a call.
    std::string_view text = trim_text(trim_leading(line.substr(run)));
    text = trim_text(strip_trailing(text, "#"));
    if (text.empty()) return std::nullopt;
    return NoteHeading{static_cast<std::uint8_t>(run), std::string(text)};
}

}  // namespace korvane
