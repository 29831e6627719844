/*
 * Reads an XML document as a stream of start, end, empty-element and text events, one per call of
 * next. The constructor brings the input to a single byte form, and next walks it with pos_ while
 * open_ holds the names of the elements still open. Text is trimmed, checked as UTF-8 and then has
 * its entities decoded. Attributes are stepped over and not reported. A caller should stop at the
 * first error, since pos_ may already be past the faulty piece.
 */
#include "net/xml.hpp"

#include <charconv>
#include <cstdint>

namespace korvane::net {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The callers must pass a code point up to 0x10FFFF that is no surrogate, as nothing is checked
// here. The euro sign, 0x20AC, takes the third branch and gives the bytes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes C0 and C1 could only start overlong forms of ASCII, and those above F4 would
        // pass 0x10FFFF, so neither group is accepted.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte does not rule out everything: E0 80 AF decodes to 0x2F, an overlong slash,
        // and ED A0 80 to the surrogate 0xD800. Both are refused here.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// UTF-16 text (after its byte-order mark) as UTF-8; false on a broken surrogate or odd length.
bool utf16_to_utf8(std::string_view in, bool big_endian, std::string& out) {
    if (in.size() % 2 != 0) return false;
    // Reads two bytes from i, which the even length checked above keeps within the input.
    auto unit = [&](std::size_t i) {
        auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i < in.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= in.size()) return false;
            char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, and the extra step over the low half keeps it from being read again.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
        append_utf8(out, u);
    }
    return true;
}

// Works in a single pass, so decoded output is not decoded again: "&amp;lt;" becomes the text
// "&lt;". A reference is longer than the UTF-8 it stands for, so the reserved size is enough.
std::expected<std::string, std::string> decode_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        std::size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) return std::unexpected("unterminated entity reference");
        std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "apos")
            out += '\'';
        else if (ref == "quot")
            out += '"';
        else if (ref.starts_with('#')) {
            // "&#65;" and "&#x41;" both give "A". A capital X is not taken as hex and fails as a
            // decimal digit.
            bool hex = ref.size() > 1 && ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // from_chars stops at the first bad digit without an error, so the end pointer must be
            // compared too, or "&#12z;" would pass as 12. Overflow shows up in ec.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return std::unexpected("invalid character reference &" + std::string(ref) + ";");
            append_utf8(out, cp);
        } else {
            return std::unexpected("unknown entity &" + std::string(ref) + ";");
        }
        // The loop's own increment then steps past the semicolon.
        i = semi;
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// "d:href" gives "href". The prefix is dropped without looking up its namespace, and the result is
// a view into the argument.
std::string_view xml_local_name(std::string_view name) {
    std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The text is copied into doc_, so the document need not outlive the reader. A constructor has no
// result to return, so a failed UTF-16 conversion is stored and then reported by next on every
// call.
XmlReader::XmlReader(std::string_view document) {
    if (document.starts_with("\xEF\xBB\xBF")) {
        doc_ = document.substr(3);
    } else if (document.starts_with("\xFF\xFE") || document.starts_with("\xFE\xFF")) {
        if (!utf16_to_utf8(document.substr(2), document[0] == '\xFE', doc_))
            decode_error_ = "the UTF-16 text cannot be decoded";
    } else {
        doc_ = document;
    }
}

std::expected<XmlEvent, std::string> XmlReader::next() {
    if (!decode_error_.empty()) return std::unexpected(decode_error_);
    while (pos_ < doc_.size()) {
        if (doc_[pos_] != '<') {
            std::size_t lt = doc_.find('<', pos_);
            if (lt == std::string::npos) lt = doc_.size();
            // Trimming comes before decoding, so a space written as "&#32;" at the edge of a text
            // survives while a plain one is lost.
            std::string_view raw = trim(std::string_view(doc_).substr(pos_, lt - pos_));
            pos_ = lt;
            // Indentation between tags produces no event.
            if (raw.empty()) continue;
            if (!valid_utf8(raw)) return std::unexpected("text is not valid UTF-8");
            auto text = decode_text(raw);
            if (!text) return std::unexpected(text.error());
            return XmlEvent{XmlEvent::Type::Text, {}, std::move(*text)};
        }
        std::string_view rest = std::string_view(doc_).substr(pos_);
        // rest begins at pos_, so an offset found in rest can be added to pos_ directly.
        auto skip_to = [&](std::string_view close,
                           const char* what) -> std::expected<void, std::string> {
            std::size_t end = rest.find(close);
            if (end == std::string_view::npos)
                return std::unexpected(std::string("unterminated ") + what);
            pos_ += end + close.size();
            return {};
        };
        // This opening and the CDATA one also begin with "<!", so they have to be tested before
        // the document type branch.
        if (rest.starts_with("<!--")) {
            if (auto r = skip_to("-->", "comment"); !r) return std::unexpected(r.error());
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            if (auto r = skip_to("]]>", "CDATA section"); !r) return std::unexpected(r.error());
            continue;
        }
        if (rest.starts_with("<?")) {
            if (auto r = skip_to("?>", "processing instruction"); !r)
                return std::unexpected(r.error());
            continue;
        }
        if (rest.starts_with("<!")) {
            // A document type: skipped whole (its internal subset included), never read.
            int depth = 0;
            // In <!DOCTYPE a [<!ENTITY b "c>">]> the first '>' is inside quotes and the second at
            // depth 1, so the last one ends it. As declarations are not read, a reference to b in
            // text later fails as an unknown entity.
            std::size_t i = 2;
            char quote = 0;
            for (; i < rest.size(); ++i) {
                char c = rest[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    --depth;
                } else if (c == '>' && depth <= 0) {
                    break;
                }
            }
            if (i >= rest.size()) return std::unexpected("unterminated document type");
            pos_ += i + 1;
            continue;
        }
        // A tag: find its end outside quoted attribute values.
        std::size_t i = 1;
        char quote = 0;
        // Quotes are tested first, so <a b="x>y"> ends at its last '>', and a '<' within a quoted
        // value is let through.
        for (; i < rest.size(); ++i) {
            char c = rest[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            } else if (c == '<') {
                return std::unexpected("'<' inside a tag");
            }
        }
        if (i >= rest.size()) return std::unexpected("unexpected end of document inside a tag");
        std::string_view inner = rest.substr(1, i - 1);
        pos_ += i + 1;
        // The slash decides the kind: "/a" is an end tag, "br/" an empty element. It is removed
        // before the name is taken, or <br/> would be named "br/".
        bool end_tag = inner.starts_with('/');
        bool empty = !end_tag && inner.ends_with('/');
        if (end_tag) inner.remove_prefix(1);
        if (empty) inner.remove_suffix(1);
        std::size_t name_end = 0;
        while (name_end < inner.size() && !is_space(inner[name_end])) ++name_end;
        std::string name(inner.substr(0, name_end));
        if (name.empty()) return std::unexpected("a tag without a name");
        // Space after the name is allowed, as in </a >. The name must equal that of the innermost
        // open element, prefix and case included, so crossed tags are refused.
        if (end_tag) {
            if (!trim(inner.substr(name_end)).empty())
                return std::unexpected("junk in the end tag </" + name + ">");
            if (open_.empty())
                return std::unexpected("end tag </" + name + "> without a start tag");
            if (open_.back() != name)
                return std::unexpected("expected </" + open_.back() + ">, found </" + name + ">");
            open_.pop_back();
            return XmlEvent{XmlEvent::Type::End, std::move(name), {}};
        }
        // An empty element is not put on open_, and no End event follows it.
        if (empty) return XmlEvent{XmlEvent::Type::Empty, std::move(name), {}};
        // open_ gets its copy before the name is moved into the event.
        open_.push_back(name);
        return XmlEvent{XmlEvent::Type::Start, std::move(name), {}};
    }
    // pos_ stays at the end, so further calls return Eof again.
    return XmlEvent{XmlEvent::Type::Eof, {}, {}};
}

}  // namespace korvane::net
