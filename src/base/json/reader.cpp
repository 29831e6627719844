/*
 * Walks a JSON text in memory with one cursor, pos_, checking the grammar as it goes. Callers
 * either pull containers step by step, as in begin_object, next_key, a value, next_key again until
 * it returns nullopt, or take or skip a whole value through the recursive parse_value. Both ways
 * share first_, a stack with one flag per open container whose size is the nesting depth, and
 * colon_pending_, set while a key's colon is still unread. Errors return through Expected with a
 * line and column computed from the cursor, which is not rewound on failure. Leftover text is
 * rejected by finish.
 */
#include "base/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/json/error_texts.hpp"
#include "base/json/member_order.hpp"
#include "base/text/utf8.hpp"

namespace korvane::json {

namespace {

// Containers may nest 127 deep; opening the 128th fails.
constexpr std::size_t kDepthLimit = 128;

// JSON allows just these four bytes between tokens, so std::isspace, which also takes form feed
// and vertical tab, would be too lenient.
bool is_ws(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// True when none of the eight bytes at `at` ends or escapes a string or leaves ASCII.
bool is_plain_ascii(const char* at) {
    // Handles the eight bytes as lanes of one word. A borrow can spill into a higher lane and mark
    // it wrongly, but only when a lower lane already matched, so comparing the whole result with
    // zero stays exact. The caller must guarantee eight readable bytes.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t word;
    // memcpy because the address may be unaligned; byte order does not matter, since any hit in
    // any lane counts.
    std::memcpy(&word, at, 8);
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    // Marks bytes under 0x20: a newline, 0x0A, wraps to 0xEA and sets its high bit, while a space
    // gives 0x00 and does not.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    // The xor turns a byte equal to the quote or backslash into zero, which has_zero then finds.
    return ((word & kHigh) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\'))) == 0;
}

// The result converts to any Expected<T>, so functions with different return types share it.
std::unexpected<Error> err(Error e) {
    return std::unexpected(std::move(e));
}

}  // namespace

// Leaves the cursor on the next significant byte and returns that byte without consuming it;
// nullopt means the text has ended.
std::optional<unsigned char> Reader::skip_ws() {
    // Indented text has runs of spaces: eight at a time where it does.
    while (pos_ + 8 <= text_.size() && std::memcmp(text_.data() + pos_, "        ", 8) == 0)
        pos_ += 8;
    while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[pos_]);
}

// The line is counted from 1; the column is the number of bytes before `index` on its line,
// which makes it the 1-based column of the last byte read.
Error Reader::error_at(std::size_t index, std::string message) const {
    std::string_view before = text_.substr(0, index);
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return Error{std::move(message), line, index - line_start};
}

// For faults found after consuming a byte: the column is that of the last byte consumed.
Error Reader::error(std::string message) const {
    return error_at(pos_, std::move(message));
}

// For faults in a byte that was looked at but not consumed, hence the extra one. At the end of the
// text it is clamped to the last byte.
Error Reader::peek_error(std::string message) const {
    return error_at(std::min(pos_ + 1, text_.size()), std::move(message));
}

// Rescans the text up to the cursor, so the cost grows with the offset.
Position Reader::position() const {
    Error e = error_at(pos_, {});
    return Position{e.line, e.column};
}

// Consumes the colon that next_key left unread. Each entry point that reads a value calls this
// first; it does nothing in arrays, at the top level or on a second call.
Expected<void> Reader::take_colon() {
    if (!colon_pending_) return {};
    colon_pending_ = false;
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing an object"));
    if (*c != ':') return err(peek_error("expected `:`"));
    ++pos_;
    return {};
}

// Tells the kind from the first byte without consuming the value, though whitespace and a pending
// colon are consumed. After that next_key no longer skips the value, so the caller has to read or
// skip it.
Expected<Kind> Reader::peek() {
    if (auto r = take_colon(); !r) return std::unexpected(std::move(r).error());
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a value"));
    switch (*c) {
        case 'n':
            return Kind::Null;
        case 't':
        case 'f':
            return Kind::Bool;
        case '"':
            return Kind::String;
        case '[':
            return Kind::Array;
        case '{':
            return Kind::Object;
        default:
            // Stands for every number here, including -1 and 2.5; the exact kind is known only
            // once parse_number has run.
            if (*c == '-' || is_digit(*c)) return Kind::U64;
            return err(peek_error("expected value"));
    }
}

// Reads a scalar in full, but for a container returns an empty one of the same kind and leaves the
// cursor on its bracket. That is enough for open_container to name the type it found.
Expected<Value> Reader::scalar() {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind == Kind::Array) return Value(Array{});
    if (*kind == Kind::Object) return Value(Object{});
    Value v;
    if (auto r = parse_value(&v, KeyOrder::sorted, first_.size()); !r)
        return std::unexpected(std::move(r).error());
    return v;
}

// Requires that peek has just returned Kind::String: the byte under the cursor is taken to be the
// opening quote and is not checked.
Expected<void> Reader::string_into(std::string& out) {
    ++pos_;
    out.clear();
    return parse_string(&out);
}

// Containers already opened by pulling count towards the depth limit, which is why first_.size()
// is the starting depth.
Expected<Value> Reader::value(KeyOrder order) {
    if (auto r = take_colon(); !r) return std::unexpected(std::move(r).error());
    Value v;
    if (auto r = parse_value(&v, order, first_.size()); !r)
        return std::unexpected(std::move(r).error());
    return v;
}

// Checks the grammar of the whole value but stores nothing; with a null target the key order has
// no effect.
Expected<void> Reader::skip() {
    if (auto r = take_colon(); !r) return r;
    return parse_value(nullptr, KeyOrder::document, first_.size());
}

// Opens a container for pulling, or reports the type found instead.
Expected<void> Reader::open_container(char bracket) {
    if (auto r = take_colon(); !r) return r;
    auto c = skip_ws();
    // An empty optional also differs from the bracket, so end of text goes through scalar, which
    // reports it.
    if (c != static_cast<unsigned char>(bracket)) {
        auto found = scalar();
        if (!found) return std::unexpected(std::move(found).error());
        // The scalar has been consumed by now, so a malformed one gives its own error and a valid
        // one is reported at its last byte: column 4 for `true`.
        return err(error(invalid_type(*found, bracket == '[' ? "a sequence" : "a map")));
    }
    // With 127 containers open, 127 + 1 reaches the limit and the next one is refused.
    if (first_.size() + 1 >= kDepthLimit) return err(peek_error("recursion limit exceeded"));
    ++pos_;
    // True until the first element or member is reached, which needs no comma before it.
    first_.push_back(true);
    return {};
}

Expected<void> Reader::begin_array() {
    return open_container('[');
}
Expected<void> Reader::begin_object() {
    return open_container('{');
}

// Moves to the next element and returns true, or consumes the bracket and returns false. After
// true the caller must read or skip exactly one value, because the next call expects a comma or
// the bracket.
Expected<bool> Reader::next_element() {
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a list"));
    if (*c == ']') {
        ++pos_;
        first_.pop_back();
        return false;
    }
    // The byte is not checked here: in "[,1]" the read of the element reports the stray comma.
    if (first_.back()) {
        first_.back() = false;
        return true;
    }
    if (*c != ',') return err(peek_error("expected `,` or `]`"));
    ++pos_;
    c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a value"));
    if (*c == ']') return err(peek_error("trailing comma"));
    return true;
}

// Closes an array from which the caller wants no more elements, so a further element is an error,
// unlike in next_element.
Expected<void> Reader::end_array() {
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a list"));
    if (*c == ']') {
        ++pos_;
        first_.pop_back();
        return {};
    }
    // Stepping past the comma puts the error on the extra element: for "[1, 2]" with one element
    // read, column 5, the 2.
    if (*c == ',') {
        ++pos_;
        c = skip_ws();
        if (c && *c == ']') return err(peek_error("trailing comma"));
    }
    return err(peek_error("trailing characters"));
}

// Returns the next key, or nullopt once the closing brace is consumed. The view points into key_,
// which the next call overwrites, also when that call is for a nested object; copy the key if it
// must outlive reading the value. Repeated keys are returned each time they occur.
Expected<std::optional<std::string_view>> Reader::next_key() {
    // A member whose value the caller did not read is skipped.
    if (colon_pending_) {
        if (auto r = skip(); !r) return std::unexpected(std::move(r).error());
    }
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing an object"));
    if (*c == '}') {
        ++pos_;
        first_.pop_back();
        return std::nullopt;
    }
    if (first_.back()) {
        first_.back() = false;
    } else {
        if (*c != ',') return err(peek_error("expected `,` or `}`"));
        ++pos_;
        c = skip_ws();
        if (!c) return err(peek_error("EOF while parsing a value"));
        if (*c == '}') return err(peek_error("trailing comma"));
    }
    if (*c != '"') return err(peek_error("key must be a string"));
    ++pos_;
    key_.clear();
    if (auto r = parse_string(&key_); !r) return std::unexpected(std::move(r).error());
    // Leaving the colon unread lets the next call see that the value was never touched and skip
    // it.
    colon_pending_ = true;
    return std::optional<std::string_view>(key_);
}

Expected<void> Reader::finish() {
    if (skip_ws()) return err(peek_error("trailing characters"));
    return {};
}

// Parses one value and everything nested in it. A null `out` means check only, and is passed down
// so that nothing is built. `depth` is the number of containers already open around this value. On
// an error `out` may already have been written, so callers must discard it.
Expected<void> Reader::parse_value(Value* out, KeyOrder order, std::size_t depth) {
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a value"));
    switch (*c) {
        case 'n':
            ++pos_;
            if (out) *out = nullptr;
            return parse_ident("ull");
        case 't':
            ++pos_;
            if (out) *out = true;
            return parse_ident("rue");
        case 'f':
            ++pos_;
            if (out) *out = false;
            return parse_ident("alse");
        case '"': {
            ++pos_;
            if (!out) return parse_string(nullptr);
            std::string s;
            if (auto r = parse_string(&s); !r) return r;
            *out = std::move(s);
            return {};
        }
        case '[': {
            if (depth + 1 >= kDepthLimit) return err(peek_error("recursion limit exceeded"));
            ++pos_;
            Array items;
            c = skip_ws();
            if (!c) return err(peek_error("EOF while parsing a list"));
            if (*c != ']') {
                while (true) {
                    Value item;
                    if (auto r = parse_value(out ? &item : nullptr, order, depth + 1); !r) return r;
                    if (out) items.push_back(std::move(item));
                    c = skip_ws();
                    if (!c) return err(peek_error("EOF while parsing a list"));
                    if (*c == ']') break;
                    if (*c != ',') return err(peek_error("expected `,` or `]`"));
                    ++pos_;
                    c = skip_ws();
                    // End of text after a comma falls through to parse_value, which reports it as
                    // a missing value.
                    if (c && *c == ']') return err(peek_error("trailing comma"));
                }
            }
            ++pos_;
            if (out) *out = std::move(items);
            return {};
        }
        case '{': {
            if (depth + 1 >= kDepthLimit) return err(peek_error("recursion limit exceeded"));
            ++pos_;
            Object members;
            c = skip_ws();
            if (!c) return err(peek_error("EOF while parsing an object"));
            if (*c != '}') {
                while (true) {
                    // `c` holds the byte after the brace on the first round and the byte after the
                    // comma on later ones.
                    if (*c != '"') return err(peek_error("key must be a string"));
                    ++pos_;
                    std::string key;
                    if (auto r = parse_string(out ? &key : nullptr); !r) return r;
                    c = skip_ws();
                    if (!c) return err(peek_error("EOF while parsing an object"));
                    if (*c != ':') return err(peek_error("expected `:`"));
                    ++pos_;
                    Value item;
                    if (auto r = parse_value(out ? &item : nullptr, order, depth + 1); !r) return r;
                    if (out) members.emplace_back(std::move(key), std::move(item));
                    c = skip_ws();
                    if (!c) return err(peek_error("EOF while parsing an object"));
                    if (*c == '}') break;
                    if (*c != ',') return err(peek_error("expected `,` or `}`"));
                    ++pos_;
                    c = skip_ws();
                    if (!c) return err(peek_error("EOF while parsing a value"));
                    if (*c == '}') return err(peek_error("trailing comma"));
                }
            }
            ++pos_;
            if (out) {
                // Nested objects were sorted by their own calls, since `order` is passed down. In
                // document order the members stay as written, repeated keys included.
                if (order == KeyOrder::sorted) detail::sort_object(members);
                *out = std::move(members);
            }
            return {};
        }
        default:
            if (*c == '-' || is_digit(*c)) return parse_number(out);
            return err(peek_error("expected value"));
    }
}

// Matches the rest of a literal whose first letter is already consumed. What follows it is not
// checked: in "nullx" the x is left for the next step, such as finish, to reject.
Expected<void> Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ == text_.size()) return err(error("EOF while parsing a value"));
        if (text_[pos_++] != expected) return err(error("expected ident"));
    }
    return {};
}

// Expects the opening quote to be consumed and stops after the closing one. Each round takes a
// chunk without escapes, then handles the byte that ended it.
Expected<void> Reader::parse_string(std::string* out) {
    while (true) {
        std::size_t start = pos_;
        unsigned char seen = 0;  // every byte of the chunk or'ed: ASCII needs no further check
        while (true) {
            // Plain ASCII eight bytes at a time, the rest byte by byte.
            while (pos_ + 8 <= text_.size() && is_plain_ascii(text_.data() + pos_)) pos_ += 8;
            if (pos_ == text_.size()) break;
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            seen |= c;
            ++pos_;
        }
        std::string_view chunk = text_.substr(start, pos_ - start);
        // Checking chunk by chunk is sound because a chunk ends at an ASCII byte or the end of the
        // text, neither of which can split a well-formed multi-byte sequence.
        if (seen >= 0x80 && !is_valid_utf8(chunk)) return err(error("invalid unicode code point"));
        if (out) out->append(chunk);
        if (pos_ == text_.size()) return err(error("EOF while parsing a string"));
        char c = text_[pos_++];
        if (c == '"') return {};
        if (c != '\\')
            return err(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (auto r = parse_escape(out); !r) return r;
    }
}

// Starts just after the backslash. With a null `out` the escape is still checked in full.
Expected<void> Reader::parse_escape(std::string* out) {
    if (pos_ == text_.size()) return err(error("EOF while parsing a string"));
    char c = text_[pos_++];
    char plain;
    switch (c) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            auto n = parse_hex4();
            if (!n) return std::unexpected(std::move(n).error());
            std::uint32_t cp = *n;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return err(error("lone leading surrogate in hex escape"));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                for (char expected : {'\\', 'u'}) {
                    if (pos_ == text_.size()) return err(error("EOF while parsing a string"));
                    if (text_[pos_++] != expected)
                        return err(error("unexpected end of hex escape"));
                }
                auto low = parse_hex4();
                if (!low) return std::unexpected(std::move(low).error());
                if (*low < 0xDC00 || *low > 0xDFFF)
                    return err(error("lone leading surrogate in hex escape"));
                cp = (((cp - 0xD800) << 10) | (*low - 0xDC00)) + 0x10000;
            }
            if (out) append_utf8(*out, cp);
            return {};
        }
        default:
            return err(error("invalid escape"));
    }
    if (out) *out += plain;
    return {};
}

// Reads exactly four hex digits in either case; four digits always fit in 16 bits.
Expected<std::uint16_t> Reader::parse_hex4() {
    if (text_.size() - pos_ < 4) {
        // Moves to the end so that the error points at the last byte of the text.
        pos_ = text_.size();
        return err(error("EOF while parsing a string"));
    }
    std::uint16_t n = 0;
    auto r = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, n, 16);
    pos_ += 4;
    // from_chars stops at the first byte that is not a hex digit, so a short match shows up as a
    // pointer before the fourth digit's end.
    if (r.ptr != text_.data() + pos_) return err(error("invalid escape"));
    return n;
}

// Requires a minus or digit under the cursor. The grammar is checked by hand first, then the same
// span is converted to an unsigned, signed or floating value.
Expected<void> Reader::parse_number(Value* out) {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ == text_.size()) return err(error("EOF while parsing a value"));
    auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '0') {
        // A leading zero must stand alone: 0 and 0.5 pass, 01 fails at the 1.
        if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
            return err(peek_error("invalid number"));
    } else if (is_digit(c)) {
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    } else {
        return err(error("invalid number"));
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        std::size_t digits = pos_;
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // At least one digit must follow the point, so "1." and "1.e5" are refused.
        if (pos_ == digits) {
            if (pos_ == text_.size()) return err(peek_error("EOF while parsing a value"));
            return err(peek_error("invalid number"));
        }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ == text_.size()) return err(error("EOF while parsing a value"));
        if (!is_digit(static_cast<unsigned char>(text_[pos_++])))
            return err(error("invalid number"));
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // A skipped number is checked for grammar but not for range, so 1e999 can be skipped although
    // reading it fails.
    if (!out) return {};

    std::string_view digits =
        text_.substr(start + (negative ? 1 : 0), int_end - start - (negative ? 1 : 0));
    if (!is_float) {
        std::uint64_t magnitude = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // Integers above 18446744073709551615 fail here and are read as double below.
        if (r.ec == std::errc{}) {
            constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
            if (!negative) {
                *out = magnitude;
                return {};
            }
            // -0 and magnitudes beyond the signed range become floating point.
            if (magnitude != 0 && magnitude <= kMinMagnitude) {
                *out = static_cast<std::int64_t>(0 - magnitude);
                return {};
            }
        }
    }

    // The hex-free grammar above is what from_chars accepts, leading minus included.
    std::string_view number = text_.substr(start, pos_ - start);
    double d = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), d);
    // from_chars leaves `d` unchanged and gives this code for values both too large and too small.
    if (r.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal order of magnitude.
        std::string_view body = number.substr(negative ? 1 : 0);
        std::size_t exp_at = body.find_first_of("eE");
        std::string_view mantissa = body.substr(0, exp_at);
        long long exponent = 0;
        if (exp_at != std::string_view::npos) {
            std::string_view e = body.substr(exp_at + 1);
            bool neg_exp = !e.empty() && e[0] == '-';
            if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
            // The cap stops a very long exponent from overflowing long long.
            for (char ch : e) exponent = std::min(exponent * 10 + (ch - '0'), 1'000'000'000LL);
            if (neg_exp) exponent = -exponent;
        }
        std::size_t dot = mantissa.find('.');
        std::size_t int_len = dot == std::string_view::npos ? mantissa.size() : dot;
        // The power of ten of the first nonzero digit: 2 for 123.4, where int_len is 3 and first
        // is 0, and -3 for 0.001, where int_len is 1 and first is 4.
        long long order = 0;
        std::size_t first = mantissa.find_first_of("123456789");
        if (first != std::string_view::npos) {
            order = first < int_len ? static_cast<long long>(int_len - first - 1)
                                    : -static_cast<long long>(first - int_len);
        }
        // The sign of the sum decides, as a double spans roughly 1e-308 to 1e308: 123.4e400 gives
        // 402 and is an error, 0.001e-400 gives -403 and becomes zero. A mantissa of zeros is zero
        // whatever its exponent.
        if (first != std::string_view::npos && order + exponent > 0)
            return err(error("number out of range"));
        // Values too small for a double are accepted as zero and keep their sign.
        d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc{}) {
        return err(error("invalid number"));
    }
    *out = d;
    return {};
}

}  // namespace korvane::json
