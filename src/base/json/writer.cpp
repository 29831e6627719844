#include "base/json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace korvane::json {

namespace {

void write_value(Writer& w, const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            w.null();
            break;
        case Kind::Bool:
            w.boolean(*v.get<bool>());
            break;
        case Kind::U64:
            w.u64(*v.get<std::uint64_t>());
            break;
        case Kind::I64:
            w.i64(*v.get<std::int64_t>());
            break;
        case Kind::F64:
            w.f64(*v.get<double>());
            break;
        case Kind::String:
            w.string(*v.get<std::string>());
            break;
        case Kind::Array:
            w.begin_array();
            for (const Value& item : *v.get<Array>()) write_value(w, item);
            w.end_array();
            break;
        case Kind::Object:
            w.begin_object();
            for (const auto& [key, item] : *v.get<Object>()) {
                w.key(key);
                write_value(w, item);
            }
            w.end_object();
            break;
    }
}

}  // namespace

namespace {

// True when one of the eight bytes of `word` must be escaped: a control character, '"' or '\\'.
bool word_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    return (below_space | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) != 0;
}

// The `size` bytes at `at` as one word: whole when there are 8, else two overlapping loads of
// 4, or the first, middle and last byte beside plain ones. Every byte is in the word at least
// once, and no byte outside the text is read.
std::uint64_t short_word(const char* at, std::size_t size) {
    if (size >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, at, 4);
        std::memcpy(&high, at + size - 4, 4);
        return low | static_cast<std::uint64_t>(high) << 32;
    }
    constexpr std::uint64_t kPlain = 0x4141414141414141ULL;  // 'A', which needs no escape
    if (size == 0) return kPlain;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    return (kPlain & ~std::uint64_t{0xFFFFFF}) | byte(0) | byte(size / 2) << 8 |
           static_cast<std::uint64_t>(byte(size - 1)) << 16;
}

// True when no byte of `text` must be escaped.
bool is_plain_json_text(std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    // Most texts are short (keys, kinds, tags, names): one or two words, without a byte loop.
    if (size < 8) return !word_needs_escape(short_word(data, size));
    std::size_t i = 0;
#if defined(__x86_64__)
    // Sixteen bytes a turn for the longer texts (titles, headings, link targets).
    for (; i + 16 <= size; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i control =
            _mm_cmpeq_epi8(_mm_max_epu8(c, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
        const __m128i quote = _mm_cmpeq_epi8(c, _mm_set1_epi8('"'));
        const __m128i backslash = _mm_cmpeq_epi8(c, _mm_set1_epi8('\\'));
        if (_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) != 0)
            return false;
    }
#endif
    std::uint64_t word;
    for (; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        if (word_needs_escape(word)) return false;
    }
    if (i == size) return true;
    // The last bytes, as the word that ends the text (it overlaps the words before).
    std::memcpy(&word, data + size - 8, 8);
    return !word_needs_escape(word);
}

// The bytes of `text` with JSON's escapes, written at `to` (room for six bytes a byte); answers
// where they end.
char* escape_json_text(char* to, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    const auto flush = [&](std::size_t end) {
        std::memcpy(to, text.data() + run, end - run);
        to += end - run;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight plain bytes at a time; a word with something to escape is gone through byte by
        // byte.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word_needs_escape(word)) break;
            i += 8;
        }
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        flush(i);
        run = i + 1;
        *to++ = '\\';
        switch (c) {
            case '"':
            case '\\':
                *to++ = static_cast<char>(c);
                break;
            case '\b':
                *to++ = 'b';
                break;
            case '\f':
                *to++ = 'f';
                break;
            case '\n':
                *to++ = 'n';
                break;
            case '\r':
                *to++ = 'r';
                break;
            case '\t':
                *to++ = 't';
                break;
            default:
                to = std::copy_n("u00", 3, to);
                *to++ = kHex[c >> 4];
                *to++ = kHex[c & 0xF];
        }
    }
    flush(text.size());
    return to;
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
    // Most strings (keys, names, titles) need no escape: they go in with their quotes in one copy.
    if (is_plain_json_text(text)) {
        const std::size_t at = out.size();
        const std::size_t size = at + text.size() + 2;
        // The size passed to the writing call is not used: the standard library of g++ 12 hands
        // it the grown capacity instead.
        out.resize_and_overwrite(size, [&](char* data, std::size_t) {
            data[at] = '"';
            text.copy(data + at + 1, text.size());
            data[size - 1] = '"';
            return size;
        });
        return;
    }
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // A piece at a time, so that the room asked for the escapes stays small beside a long text.
    constexpr std::size_t kPiece = 4096;
    for (std::size_t from = 0; from < text.size(); from += kPiece) {
        const std::string_view piece = text.substr(from, kPiece);
        const std::size_t at = out.size();
        out.resize_and_overwrite(at + 6 * piece.size(), [&](char* data, std::size_t) {
            return static_cast<std::size_t>(escape_json_text(data + at, piece) - data);
        });
    }
    out += '"';
}

char* write_json_string(char* to, std::string_view text) {
    *to++ = '"';
    // Most of a record's texts (link targets, tags, names) are 4 to 16 bytes: checked and copied
    // as the two words that begin and end them, which may overlap, without a copying call.
    const std::size_t size = text.size();
    const char* data = text.data();
    if (size >= 8 && size <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, data, 8);
        std::memcpy(&tail, data + size - 8, 8);
        if (!word_needs_escape(head) && !word_needs_escape(tail)) {
            std::memcpy(to, &head, 8);
            std::memcpy(to + size - 8, &tail, 8);
            to += size;
            *to++ = '"';
            return to;
        }
    } else if (size >= 4 && size < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, data, 4);
        std::memcpy(&tail, data + size - 4, 4);
        if (!word_needs_escape(head | static_cast<std::uint64_t>(tail) << 32)) {
            std::memcpy(to, &head, 4);
            std::memcpy(to + size - 4, &tail, 4);
            to += size;
            *to++ = '"';
            return to;
        }
    }
    if (is_plain_json_text(text)) {
        std::memcpy(to, text.data(), text.size());
        to += text.size();
    } else {
        to = escape_json_text(to, text);
    }
    *to++ = '"';
    return to;
}

void append_f64(std::string& out, double d) {
    if (d == 0) {
        out += std::signbit(d) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+33", then laid out the way
    // the stored files have always had them.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e))
        if (ch != '.') digits += ch;
    int exp10 = 0;
    std::string_view es = sci.substr(e + 1);
    if (es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);

    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // the value lies in [10^(kk-1), 10^kk)
    const int k = kk - length;
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

void Writer::open_level() {
    if (depth_ < kBitLevels)
        level_items_ &= ~(std::uint64_t{1} << depth_);
    else
        deeper_items_.push_back(false);
    ++depth_;
}

bool Writer::mark_item() {
    const std::size_t level = depth_ - 1;
    if (level < kBitLevels) {
        const std::uint64_t bit = std::uint64_t{1} << level;
        const bool had = (level_items_ & bit) != 0;
        level_items_ |= bit;
        return had;
    }
    const bool had = deeper_items_.back();
    deeper_items_.back() = true;
    return had;
}

bool Writer::close_level() {
    --depth_;
    if (depth_ < kBitLevels) return (level_items_ >> depth_ & 1) != 0;
    const bool had = deeper_items_.back();
    deeper_items_.pop_back();
    return had;
}

void Writer::newline_indent() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ == 0) return;
    if (mark_item()) out_ += ',';
    if (style_ == Style::indented) newline_indent();
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::u64(std::uint64_t n) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t n) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

void Writer::f64(double d) {
    before_value();
    if (std::isfinite(d))
        append_f64(out_, d);
    else
        out_ += "null";
}

void Writer::string(std::string_view s) {
    before_value();
    write_json_string(out_, s);
}

void Writer::value(const Value& v) {
    write_value(*this, v);
}

void Writer::raw(std::string_view json) {
    before_value();
    out_ += json;
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    open_level();
}

void Writer::key(std::string_view k) {
    const bool comma = mark_item();
    if (style_ == Style::compact && is_plain_json_text(k)) {
        // A record's keys are plain names: the comma, the quoted key and the colon in one copy.
        const std::size_t at = out_.size();
        const std::size_t size = at + (comma ? 1 : 0) + k.size() + 3;
        // The size passed to the writing call is not used: see write_json_string.
        out_.resize_and_overwrite(size, [&](char* data, std::size_t) {
            char* to = data + at;
            if (comma) *to++ = ',';
            *to++ = '"';
            to += k.copy(to, k.size());
            *to++ = '"';
            *to = ':';
            return size;
        });
        after_key_ = true;
        return;
    }
    if (comma) out_ += ',';
    if (style_ == Style::indented) newline_indent();
    write_json_string(out_, k);
    out_ += style_ == Style::indented ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    const bool had = close_level();
    if (had && style_ == Style::indented) newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    open_level();
}

void Writer::end_array() {
    const bool had = close_level();
    if (had && style_ == Style::indented) newline_indent();
    out_ += ']';
}

}  // namespace korvane::json
