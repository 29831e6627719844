#include "markdown/prose.hpp"

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/line_rules.hpp"

namespace korvane {

using namespace markdown_rules;

namespace {

std::string_view line_break_of(std::string_view line) {
    return line.ends_with('\n') ? std::string_view("\n") : std::string_view{};
}

// Fence rules shared by the code cleaners.
class FenceTracker {
  public:
    enum class Line { Outside, Opening, Inside };

    Line step(std::string_view line) { return step_trimmed(trim_leading(line)); }

    // The same for a line already given without its leading white space.
    Line step_trimmed(std::string_view text) {
        const std::optional<FenceMarker> marker = fence_marker(text);
        if (!open_) {
            if (marker && marker->length >= 3) {
                opening_ = *marker;
                open_ = true;
                return Line::Opening;
            }
            return Line::Outside;
        }
        if (marker && marker->fence_char == opening_.fence_char &&
            marker->length >= opening_.length && is_blank(text.substr(marker->length)))
            open_ = false;
        return Line::Inside;
    }

  private:
    bool open_ = false;
    FenceMarker opening_{'`', 0};
};

// `trimmed` is the line without its leading white space.
bool is_list_item(std::string_view trimmed) {
    // Most lines start with a letter, told from the first character before the line end is cut.
    if (trimmed.empty()) return false;
    const char first = trimmed.front();
    if (first != '-' && first != '*' && first != '+' && (first < '0' || first > '9')) return false;
    const std::string_view text = strip_trailing(trimmed, "\r\n");
    if (text.empty()) return false;
    if (first == '-' || first == '*' || first == '+')
        return text.size() == 1 || text[1] == ' ' || text[1] == '\t';
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits == text.size() || (text[digits] != '.' && text[digits] != ')'))
        return false;
    return digits + 1 == text.size() || text[digits + 1] == ' ' || text[digits + 1] == '\t';
}

// Copies a prose line with inline code blanked, one space per character.
void append_prose_line(std::string& out, std::string_view line) {
    if (line.find('`') == std::string_view::npos) {
        out.append(line);
        return;
    }
    bool in_code = false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '`') {
            out.push_back(' ');
            in_code = !in_code;
            ++pos;
        } else if (!in_code || c == '\n') {
            out.push_back(c);
            ++pos;
        } else {
            decode_next(line, pos);
            out.push_back(' ');
        }
    }
}

}  // namespace

std::optional<FenceMarker> fence_marker(std::string_view line) {
    if (line.empty() || (line.front() != '`' && line.front() != '~')) return std::nullopt;
    const std::size_t run = line.find_first_not_of(line.front());
    return FenceMarker{line.front(), run == std::string_view::npos ? line.size() : run};
}

std::string strip_fenced_code(std::string_view text) {
    std::string out;
    strip_fenced_code(text, out);
    return out;
}

void strip_fenced_code(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    FenceTracker fence;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = take_line(text, pos);
        out.append(fence.step(line) == FenceTracker::Line::Outside ? line : line_break_of(line));
    }
}

std::string prose_text(std::string_view text) {
    std::string out;
    prose_text(text, out);
    return out;
}

namespace {

// A text made from another line by line into `out`, where most lines come out as they stand:
// such a line is not copied at once but joins the run of unchanged text before it, and a run is
// copied whole once a changed line ends it or the text is asked for. A note with a fence would
// otherwise copy each of its lines after the fence one by one.
class RunCopy {
  public:
    RunCopy(std::string_view text, std::string& out) : text_(text), out_(out) {}

    // Starts the copy, with text[0, upto) as it stands.
    void begin(std::size_t upto) {
        out_.clear();
        out_.reserve(text_.size());
        run_begin_ = 0;
        run_end_ = upto;
    }
    // text[start, end) comes out as it stands.
    void keep(std::size_t start, std::size_t end) {
        if (start != run_end_) {
            flush();
            run_begin_ = start;
        }
        run_end_ = end;
    }
    // The buffer, with the run before it copied, for a changed piece to be appended.
    std::string& changed() {
        flush();
        return out_;
    }
    std::size_t size() const { return out_.size() + (run_end_ - run_begin_); }
    std::string_view view() {
        flush();
        return out_;
    }

  private:
    void flush() {
        out_.append(text_.substr(run_begin_, run_end_ - run_begin_));
        run_begin_ = run_end_;
    }

    std::string_view text_;
    std::string& out_;
    std::size_t run_begin_ = 0;
    std::size_t run_end_ = 0;
};

// The prose being made from a text: the text itself for as long as every line comes out as it
// stands, which is most notes, and from the first line that changes a copy in `out`.
class ProseOut {
  public:
    ProseOut(std::string_view text, std::string& out) : text_(text), copy_(text, out) {
        out.clear();
    }

    // The size of the prose so far, where the next line's piece begins.
    std::size_t size() const { return copying_ ? copy_.size() : kept_; }

    // The line text[start, start + line.size()) comes out as it stands.
    void keep(std::size_t start, std::string_view line) {
        if (copying_)
            copy_.keep(start, start + line.size());
        else
            kept_ = start + line.size();
    }

    // The line at `start` comes out as `piece`.
    void put(std::size_t start, std::string_view line, std::string_view piece) {
        // Most pieces are the line break of a blank line that is nothing else, told without a
        // call to compare them.
        if (piece.size() == line.size() &&
            (piece.size() == 1 ? piece[0] == line[0] : piece == line))
            return keep(start, line);
        if (!copying_) begin_copy(start);
        copy_.changed().append(piece);
    }

    // The line at `start` comes out with its inline code blanked.
    void put_code_line(std::size_t start, std::string_view line) {
        if (!copying_) begin_copy(start);
        append_prose_line(copy_.changed(), line);
    }

    std::string_view view() { return copying_ ? copy_.view() : text_; }

  private:
    void begin_copy(std::size_t start) {
        copy_.begin(start);
        copying_ = true;
    }

    std::string_view text_;
    RunCopy copy_;
    bool copying_ = false;
    std::size_t kept_ = 0;
};

// The prose of `text`, written into `out` only where it differs from `text`; with `unfenced`,
// also the text without fenced code, written there from the first fence on (the answer is `text`
// itself when there is none); with `spans`, the place of each line kept as prose.
ProseParts prose_lines(std::string_view text, std::string& out, std::string* unfenced,
                       std::vector<ProseSpan>* spans) {
    ProseOut prose(text, out);
    std::string unused;
    RunCopy unfenced_copy(text, unfenced != nullptr ? *unfenced : unused);
    if (spans != nullptr) spans->clear();
    // The first "`" at or after the line being read, searched again only once a line passes it.
    std::size_t tick = text.find('`');
    FenceTracker fence;
    bool fenced = false;
    bool prev_blank = true;
    bool in_indented_code = false;
    bool prev_list_item = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::string_view line = take_line(text, pos);
        // Each line is trimmed once, for the fence, blank and list item tests alike.
        const std::string_view trimmed = trim_leading(line);
        const FenceTracker::Line kind = fence.step_trimmed(trimmed);
        if (unfenced != nullptr) {
            if (kind != FenceTracker::Line::Outside && !fenced) {
                fenced = true;
                unfenced_copy.begin(start);
            }
            if (fenced) {
                if (kind == FenceTracker::Line::Outside)
                    unfenced_copy.keep(start, pos);
                else
                    unfenced_copy.changed().append(line_break_of(line));
            }
        }
        switch (kind) {
            case FenceTracker::Line::Opening:
                prev_blank = in_indented_code = prev_list_item = false;
                prose.put(start, line, line_break_of(line));
                continue;
            case FenceTracker::Line::Inside:
                prose.put(start, line, line_break_of(line));
                continue;
            case FenceTracker::Line::Outside:
                break;
        }
        if (trimmed.empty()) {
            prose.put(start, line, line_break_of(line));
            prev_blank = true;
            prev_list_item = false;
            continue;
        }
        // The line holds more than white space, so its four leading spaces are never its end.
        const bool indented = line.starts_with("    ") || line.starts_with('\t');
        const bool list_item = is_list_item(trimmed);
        if (indented && !list_item && !prev_list_item && (prev_blank || in_indented_code)) {
            prose.put(start, line, line_break_of(line));
            in_indented_code = true;
            prev_blank = prev_list_item = false;
            continue;
        }
        const std::size_t begin = prose.size();
        if (tick != std::string_view::npos && tick < start) tick = text.find('`', start);
        if (tick < pos)
            prose.put_code_line(start, line);
        else
            prose.keep(start, line);
        if (spans != nullptr)
            spans->push_back(
                {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(prose.size())});
        in_indented_code = prev_blank = false;
        prev_list_item = list_item;
    }
    return {prose.view(), fenced ? unfenced_copy.view() : text};
}

}  // namespace

void prose_text(std::string_view text, std::string& out) {
    const std::string_view prose = prose_lines(text, out, nullptr, nullptr).prose;
    if (prose.data() == text.data()) out.assign(text);
}

ProseParts prose_parts(std::string_view text, std::string& out, std::string& unfenced,
                       std::vector<ProseSpan>& spans) {
    return prose_lines(text, out, &unfenced, &spans);
}

std::string strip_comments(std::string_view text) {
    std::string out;
    return std::string(strip_comments(text, out));
}

std::string_view strip_comments(std::string_view text, std::string& buffer) {
    constexpr auto npos = std::string_view::npos;
    // The next opener of each kind, searched again only once the scan has passed it.
    std::size_t html = text.find("<!--");
    std::size_t wiki = find_pair(text, '%', '%', 0);
    if (html == npos && wiki == npos) return text;
    std::string& out = buffer;
    out.clear();
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        if (html != npos && html < pos) html = text.find("<!--", pos);
        if (wiki != npos && wiki < pos) wiki = find_pair(text, '%', '%', pos);
        if (html == npos && wiki == npos) {
            out.append(text.substr(pos));
            return out;
        }
        const bool is_html = html < wiki;
        const std::size_t open = is_html ? html : wiki;
        out.append(text.substr(pos, open - pos));
        const std::size_t body = open + (is_html ? 4 : 2);
        const std::size_t close = text.find(is_html ? "-->" : "%%", body);
        out.push_back(' ');
        if (close == npos) return out;
        pos = close + (is_html ? 3 : 2);
    }
}

}  // namespace korvane
