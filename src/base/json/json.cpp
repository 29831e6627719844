#include "base/json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text/utf8.hpp"

namespace korvane::json {

namespace {

// Containers may nest 127 deep; opening the 128th fails.
constexpr std::size_t kDepthLimit = 128;

bool is_ws(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

std::unexpected<Error> err(Error e) {
    return std::unexpected(std::move(e));
}

// How messages quote a string: in double quotes, with quotes, backslashes and characters that
// cannot be seen escaped.
std::string quote_for_message(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        const char32_t cp = decode_next(s, i);
        switch (cp) {
            case '\0':
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
                         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
        if (invisible) {
            char buf[16];
            auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
            out += "\\u{";
            out.append(buf, r.ptr);
            out += '}';
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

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

// Orders members by key, keeping the last of repeated keys.
template <class M>
void sort_and_dedupe(std::vector<M>& members, auto key_of) {
    bool sorted = true;
    for (std::size_t i = 1; i < members.size() && sorted; ++i)
        sorted = key_of(members[i - 1]) < key_of(members[i]);
    if (sorted) return;
    std::stable_sort(members.begin(), members.end(),
                     [&](const M& a, const M& b) { return key_of(a) < key_of(b); });
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && key_of(members[i + 1]) == key_of(members[i])) continue;
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
}

void sort_object(Object& members) {
    sort_and_dedupe(members, [](const Member& m) -> const std::string& { return m.first; });
}

}  // namespace

std::string Error::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

const Value* Value::find(std::string_view key) const {
    const Object* members = get<Object>();
    if (!members) return nullptr;
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

void sort_members(Value& value) {
    if (auto* items = value.get<Array>()) {
        for (Value& item : *items) sort_members(item);
    } else if (auto* members = value.get<Object>()) {
        for (auto& member : *members) sort_members(member.second);
        sort_object(*members);
    }
}

Expected<Value> parse(std::string_view text, KeyOrder order) {
    Reader reader(text);
    auto value = reader.value(order);
    if (!value) return value;
    if (auto r = reader.finish(); !r) return std::unexpected(std::move(r).error());
    return value;
}

// ---- Reader ----

std::optional<unsigned char> Reader::skip_ws() {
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

Error Reader::error(std::string message) const {
    return error_at(pos_, std::move(message));
}

Error Reader::peek_error(std::string message) const {
    return error_at(std::min(pos_ + 1, text_.size()), std::move(message));
}

Position Reader::position() const {
    Error e = error_at(pos_, {});
    return Position{e.line, e.column};
}

Expected<void> Reader::take_colon() {
    if (!colon_pending_) return {};
    colon_pending_ = false;
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing an object"));
    if (*c != ':') return err(peek_error("expected `:`"));
    ++pos_;
    return {};
}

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
            if (*c == '-' || is_digit(*c)) return Kind::U64;
            return err(peek_error("expected value"));
    }
}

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

Expected<Value> Reader::value(KeyOrder order) {
    if (auto r = take_colon(); !r) return std::unexpected(std::move(r).error());
    Value v;
    if (auto r = parse_value(&v, order, first_.size()); !r)
        return std::unexpected(std::move(r).error());
    return v;
}

Expected<void> Reader::skip() {
    if (auto r = take_colon(); !r) return r;
    return parse_value(nullptr, KeyOrder::document, first_.size());
}

Expected<void> Reader::open_container(char bracket) {
    if (auto r = take_colon(); !r) return r;
    auto c = skip_ws();
    if (c != static_cast<unsigned char>(bracket)) {
        auto found = scalar();
        if (!found) return std::unexpected(std::move(found).error());
        return err(error(invalid_type(*found, bracket == '[' ? "a sequence" : "a map")));
    }
    if (first_.size() + 1 >= kDepthLimit) return err(peek_error("recursion limit exceeded"));
    ++pos_;
    first_.push_back(true);
    return {};
}

Expected<void> Reader::begin_array() {
    return open_container('[');
}
Expected<void> Reader::begin_object() {
    return open_container('{');
}

Expected<bool> Reader::next_element() {
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a list"));
    if (*c == ']') {
        ++pos_;
        first_.pop_back();
        return false;
    }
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

Expected<void> Reader::end_array() {
    auto c = skip_ws();
    if (!c) return err(peek_error("EOF while parsing a list"));
    if (*c == ']') {
        ++pos_;
        first_.pop_back();
        return {};
    }
    if (*c == ',') {
        ++pos_;
        c = skip_ws();
        if (c && *c == ']') return err(peek_error("trailing comma"));
    }
    return err(peek_error("trailing characters"));
}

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
    colon_pending_ = true;
    return std::optional<std::string_view>(key_);
}

Expected<void> Reader::finish() {
    if (skip_ws()) return err(peek_error("trailing characters"));
    return {};
}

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
                if (order == KeyOrder::sorted) sort_object(members);
                *out = std::move(members);
            }
            return {};
        }
        default:
            if (*c == '-' || is_digit(*c)) return parse_number(out);
            return err(peek_error("expected value"));
    }
}

Expected<void> Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ == text_.size()) return err(error("EOF while parsing a value"));
        if (text_[pos_++] != expected) return err(error("expected ident"));
    }
    return {};
}

Expected<void> Reader::parse_string(std::string* out) {
    while (true) {
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        std::string_view chunk = text_.substr(start, pos_ - start);
        if (!is_valid_utf8(chunk)) return err(error("invalid unicode code point"));
        if (out) out->append(chunk);
        if (pos_ == text_.size()) return err(error("EOF while parsing a string"));
        char c = text_[pos_++];
        if (c == '"') return {};
        if (c != '\\')
            return err(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (auto r = parse_escape(out); !r) return r;
    }
}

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

Expected<std::uint16_t> Reader::parse_hex4() {
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return err(error("EOF while parsing a string"));
    }
    std::uint16_t n = 0;
    auto r = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, n, 16);
    pos_ += 4;
    if (r.ptr != text_.data() + pos_) return err(error("invalid escape"));
    return n;
}

Expected<void> Reader::parse_number(Value* out) {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ == text_.size()) return err(error("EOF while parsing a value"));
    auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '0') {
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
    if (!out) return {};

    std::string_view digits =
        text_.substr(start + (negative ? 1 : 0), int_end - start - (negative ? 1 : 0));
    if (!is_float) {
        std::uint64_t magnitude = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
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
            for (char ch : e) exponent = std::min(exponent * 10 + (ch - '0'), 1'000'000'000LL);
            if (neg_exp) exponent = -exponent;
        }
        std::size_t dot = mantissa.find('.');
        std::size_t int_len = dot == std::string_view::npos ? mantissa.size() : dot;
        long long order = 0;
        std::size_t first = mantissa.find_first_of("123456789");
        if (first != std::string_view::npos) {
            order = first < int_len ? static_cast<long long>(int_len - first - 1)
                                    : -static_cast<long long>(first - int_len);
        }
        if (first != std::string_view::npos && order + exponent > 0)
            return err(error("number out of range"));
        d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc{}) {
        return err(error("invalid number"));
    }
    *out = d;
    return {};
}

// ---- Writer ----

void write_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.substr(run));
    out += '"';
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

void Writer::newline_indent() {
    out_ += '\n';
    out_.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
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

void Writer::begin_object() {
    before_value();
    out_ += '{';
    has_items_.push_back(false);
}

void Writer::key(std::string_view k) {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (style_ == Style::indented) newline_indent();
    write_json_string(out_, k);
    out_ += style_ == Style::indented ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    bool had = has_items_.back();
    has_items_.pop_back();
    if (had && style_ == Style::indented) newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    has_items_.push_back(false);
}

void Writer::end_array() {
    bool had = has_items_.back();
    has_items_.pop_back();
    if (had && style_ == Style::indented) newline_indent();
    out_ += ']';
}

// ---- Error texts ----

std::string describe_found(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return *v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Kind::U64:
            return "integer `" + std::to_string(*v.get<std::uint64_t>()) + "`";
        case Kind::I64:
            return "integer `" + std::to_string(*v.get<std::int64_t>()) + "`";
        case Kind::F64: {
            std::string out = "floating point `";
            double d = *v.get<double>();
            if (std::isnan(d))
                out += "NaN";
            else if (std::isinf(d))
                out += d < 0 ? "-inf" : "inf";
            else
                append_f64(out, d);
            return out + "`";
        }
        case Kind::String:
            return "string " + quote_for_message(*v.get<std::string>());
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return {};
}

std::string invalid_type(const Value& found, std::string_view expected) {
    return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}

std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t n) {
    std::string out = "unknown variant `" + std::string(name) + "`, ";
    if (n == 0) return out + "there are no variants";
    out += "expected ";
    if (n == 1) return out + "`" + std::string(names[0]) + "`";
    if (n == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out += "one of ";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

namespace detail {

std::string record_expectation(std::string_view name, bool is_variant) {
    return (is_variant ? "struct variant " : "struct ") + std::string(name);
}

std::string record_length_expectation(std::string_view name, bool is_variant, std::size_t n) {
    return record_expectation(name, is_variant) + " with " + std::to_string(n) +
           (n == 1 ? " element" : " elements");
}

}  // namespace detail

// ---- Sources ----

Expected<const Value*> TextSource::scalar() {
    auto v = r_.scalar();
    if (!v) return std::unexpected(std::move(v).error());
    scalar_ = std::move(*v);
    return &scalar_;
}

std::unexpected<Error> ValueSource::fail(std::string message) const {
    Error e{std::move(message)};
    if (at_) {
        e.line = at_->line;
        e.column = at_->column;
    }
    return std::unexpected(std::move(e));
}

Expected<void> ValueSource::begin_array() {
    if (cur_->kind() != Kind::Array) return fail(invalid_type(*cur_, "a sequence"));
    frames_.push_back(Frame{cur_, 0, {}});
    return {};
}

Expected<bool> ValueSource::next_element() {
    Frame& f = frames_.back();
    const Array& items = *f.container->get<Array>();
    if (f.next < items.size()) {
        cur_ = &items[f.next++];
        return true;
    }
    cur_ = f.container;
    frames_.pop_back();
    return false;
}

Expected<void> ValueSource::end_array() {
    Frame& f = frames_.back();
    const std::size_t total = f.container->get<Array>()->size();
    const std::size_t read = f.next;
    cur_ = f.container;
    frames_.pop_back();
    if (read == total) return {};
    if (content_)
        return fail(invalid_length(
            total, std::to_string(read) + (read == 1 ? " element" : " elements") + " in sequence"));
    return fail(invalid_length(total, "fewer elements in array"));
}

Expected<void> ValueSource::begin_object() {
    if (cur_->kind() != Kind::Object) return fail(invalid_type(*cur_, "a map"));
    Frame f{cur_, 0, {}};
    const Object& members = *cur_->get<Object>();
    f.members.reserve(members.size());
    for (const Member& m : members) f.members.push_back(&m);
    // A parsed document holds each key once, in ascending order; gathered content keeps its own.
    if (!content_)
        sort_and_dedupe(f.members, [](const Member* m) -> const std::string& { return m->first; });
    frames_.push_back(std::move(f));
    return {};
}

Expected<std::optional<std::string_view>> ValueSource::next_key() {
    Frame& f = frames_.back();
    if (f.next < f.members.size()) {
        const Member* m = f.members[f.next++];
        cur_ = &m->second;
        return std::optional<std::string_view>(m->first);
    }
    cur_ = f.container;
    frames_.pop_back();
    return std::nullopt;
}

}  // namespace korvane::json
