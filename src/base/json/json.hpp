// The one JSON layer of the core: a strict pull reader with positions, a value type, typed
// reading of records with fixed error texts, and compact and indented writers.
//
// Records are described once by a field list and then read and written generically:
//
//     struct VaultInfo { std::string root; std::uint32_t note_count = 0; };
//     KORVANE_JSON_RECORD(VaultInfo, json::record<VaultInfo>("VaultInfo",
//         json::field("root", &VaultInfo::root),
//         json::field("noteCount", &VaultInfo::note_count)));
//
//     auto info = json::read_text<VaultInfo>(text);   // errors end in " at line L column C"
//     auto same = json::read_value<VaultInfo>(value); // errors without a position
//     std::string out = json::to_string(*info);       // {"root":..,"noteCount":..}
//
// Reading starts from a default-constructed record, so a field marked `json::defaulted` (or
// every field, with `.with_defaults()`) keeps its member initialiser when its key is missing.
// A std::optional field reads null as absent and may always be missing.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::json {

struct Error {
    std::string message;
    std::size_t line = 0;  // 1-based; 0 when the error has no position (read from a parsed value)
    std::size_t column = 0;

    // The message, followed by " at line L column C" when the error has a position.
    std::string text() const;
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Expected = std::expected<T, Error>;

// ---- Values ----

struct Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // members in the order they were put in

enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

// A parsed JSON value. Non-negative integers are held as U64 and negative ones as I64; a
// number with a fraction or exponent, or beyond both integer ranges, is F64.
struct Value {
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        data;

    Value() : data(nullptr) {}
    Value(std::nullptr_t) : data(nullptr) {}
    Value(bool b) : data(b) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I n) {
        if constexpr (std::is_signed_v<I>) {
            if (n < 0) {
                data = static_cast<std::int64_t>(n);
                return;
            }
        }
        data = static_cast<std::uint64_t>(n);
    }
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&data);
    }
    template <class T>
    T* get() {
        return std::get_if<T>(&data);
    }
    // The last member named `key` of an object; nullptr when absent or not an object.
    const Value* find(std::string_view key) const;

    friend bool operator==(const Value&, const Value&) = default;
};

// How parsing keeps the members of an object: `sorted` holds each key once (the last
// occurrence) in ascending byte order, as every parsed document of the core does;
// `document` keeps the text's order with repeated keys.
enum class KeyOrder : std::uint8_t { sorted, document };

// Parses one whole document; only white space may follow the value.
Expected<Value> parse(std::string_view text, KeyOrder order = KeyOrder::sorted);

// Sorts the members of every object by key and keeps the last of repeated keys.
void sort_members(Value& value);

// ---- Pull reader ----

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

// A strict JSON reader over UTF-8 text: no comments, no trailing commas, no byte-order mark,
// arrays and objects nested at most 127 deep. Every error carries the reader's position.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips white space and tells what the next value is (a number is reported as U64).
    Expected<Kind> peek();
    // The next value when it is null, a boolean, a number or a string. An array or an object
    // is left unread and reported as an empty value of its kind.
    Expected<Value> scalar();
    // The next value whole.
    Expected<Value> value(KeyOrder order = KeyOrder::sorted);
    // Reads past the next value, which must be well-formed.
    Expected<void> skip();

    Expected<void> begin_array();
    // True before each element; false once the closing bracket is read.
    Expected<bool> next_element();
    // Closes an array before its end was seen: only the closing bracket may follow.
    Expected<void> end_array();

    Expected<void> begin_object();
    // The next key, or nullopt once the closing brace is read. The view stays valid until the
    // next call; the colon is read by whatever reads the member's value.
    Expected<std::optional<std::string_view>> next_key();

    // After the root value: only white space may follow.
    Expected<void> finish();

    Position position() const;
    // An error at the reader's position.
    Error error(std::string message) const;

  private:
    std::optional<unsigned char> skip_ws();
    Error error_at(std::size_t index, std::string message) const;
    Error peek_error(std::string message) const;
    Expected<void> take_colon();
    Expected<void> open_container(char bracket);
    Expected<void> parse_value(Value* out, KeyOrder order, std::size_t depth);
    Expected<void> parse_ident(std::string_view rest);
    Expected<void> parse_string(std::string* out);
    Expected<void> parse_escape(std::string* out);
    Expected<std::uint16_t> parse_hex4();
    Expected<void> parse_number(Value* out);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<bool> first_;  // one per open array or object: no element read yet
    bool colon_pending_ = false;
    std::string key_;
};

// ---- Writer ----

// Appends JSON text to a caller's buffer. Compact output has no white space at all; indented
// output puts each member and element on its own line, two spaces per level, ": " after keys,
// [] and {} for empty containers, line feeds only and no final line break.
class Writer {
  public:
    enum class Style : std::uint8_t { compact, indented };
    explicit Writer(std::string& out, Style style = Style::compact) : out_(out), style_(style) {}

    void null();
    void boolean(bool b);
    void u64(std::uint64_t n);
    void i64(std::int64_t n);
    void f64(double d);  // null when not finite
    void string(std::string_view s);
    void value(const Value& v);

    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

  private:
    void before_value();
    void newline_indent();

    std::string& out_;
    Style style_;
    std::vector<bool> has_items_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string: only the double quote, the backslash and the characters
// below U+0020 are escaped (\b \t \n \f \r, else \u00xx); everything else stays as it is.
void write_json_string(std::string& out, std::string_view text);
// The shortest text that reads back as `d`, with ".0" for whole values and an exponent for very
// large or small ones (1e20, 1.5e-7). `d` must be finite.
void append_f64(std::string& out, double d);

// ---- Error texts of typed reading ----

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence",
// "map": how a value is named in "invalid type" and "invalid value" messages.
std::string describe_found(const Value& v);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "expected `a` or `b`").
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t n);

// ---- Sources of typed reading ----

// Typed reading runs over one of two sources with the same operations: the text reader
// (errors with positions, members in text order, repeated keys visible) and a parsed value
// (errors without positions, members in ascending key order).
class TextSource {
  public:
    explicit TextSource(Reader& r) : r_(r) {}
    Expected<Kind> peek() { return r_.peek(); }
    Expected<const Value*> scalar();
    Expected<Value> value(KeyOrder order) { return r_.value(order); }
    Expected<void> skip() { return r_.skip(); }
    Expected<void> begin_array() { return r_.begin_array(); }
    Expected<bool> next_element() { return r_.next_element(); }
    Expected<void> end_array() { return r_.end_array(); }
    Expected<void> begin_object() { return r_.begin_object(); }
    Expected<std::optional<std::string_view>> next_key() { return r_.next_key(); }
    std::unexpected<Error> fail(std::string message) const {
        return std::unexpected(r_.error(std::move(message)));
    }
    std::optional<Position> position() const { return r_.position(); }

  private:
    Reader& r_;
    Value scalar_;
};

class ValueSource {
  public:
    // `content` reads a value gathered from text (a tagged variant's own members): objects in
    // their stored order with repeats visible, errors stamped with `at` when given.
    explicit ValueSource(const Value& v, bool content = false,
                         std::optional<Position> at = std::nullopt)
        : cur_(&v), content_(content), at_(at) {}

    Expected<Kind> peek() { return cur_->kind(); }
    Expected<const Value*> scalar() { return cur_; }
    Expected<Value> value(KeyOrder) { return *cur_; }
    Expected<void> skip() { return {}; }
    Expected<void> begin_array();
    Expected<bool> next_element();
    Expected<void> end_array();
    Expected<void> begin_object();
    Expected<std::optional<std::string_view>> next_key();
    std::unexpected<Error> fail(std::string message) const;
    std::optional<Position> position() const { return at_; }

  private:
    struct Frame {
        const Value* container;
        std::size_t next = 0;
        std::vector<const Member*> members;  // objects: in reading order
    };
    const Value* cur_;
    bool content_;
    std::optional<Position> at_;
    std::vector<Frame> frames_;
};

// ---- Record descriptions ----

template <class T>
struct Tag {};

enum FieldFlags : unsigned {
    defaulted = 1u << 0,  // a missing key keeps the member initialiser
    omit_empty =
        1u << 1,  // written only when it holds a value (set optional, non-empty list, true)
};

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    unsigned flags = 0;
    void (*after_read)(M&) = nullptr;  // a conversion applied to every value read

    constexpr Field then(void (*fn)(M&)) const {
        Field f = *this;
        f.after_read = fn;
        return f;
    }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, unsigned flags = 0) {
    return Field<T, M>{key, member, flags, nullptr};
}

template <class T, class... F>
struct Record {
    std::string_view name;  // "VaultInfo", or "Enum::Variant" for a variant
    bool is_variant = false;
    bool all_defaulted = false;
    std::tuple<F...> fields;

    // Every field keeps its member initialiser when its key is missing.
    constexpr Record with_defaults() const {
        Record r = *this;
        r.all_defaulted = true;
        return r;
    }
};

// A record; its expectation text is "struct {name}".
template <class T, class... M>
constexpr Record<T, Field<T, M>...> record(std::string_view name, Field<T, M>... fields) {
    return {name, false, false, std::tuple<Field<T, M>...>(fields...)};
}
// A variant of a tagged enumeration; its expectation text is "struct variant {name}".
template <class T, class... M>
constexpr Record<T, Field<T, M>...> variant_record(std::string_view name, Field<T, M>... fields) {
    return {name, true, false, std::tuple<Field<T, M>...>(fields...)};
}

// A std::variant of records, written as one object whose first member is the tag and read
// with the tag anywhere among the members ("internally tagged").
template <class V, std::size_t N>
struct Tagged {
    std::string_view name;
    std::string_view tag_key;
    std::array<std::string_view, N> tags;  // in the variant's order of alternatives
};

template <class V>
constexpr auto tagged(std::string_view name, std::string_view tag_key,
                      std::array<std::string_view, std::variant_size_v<V>> tags) {
    return Tagged<V, std::variant_size_v<V>>{name, tag_key, tags};
}

// Declares the description of a record (json::record) or tagged variant (json::tagged), found
// by argument-dependent lookup next to the type.
#define KORVANE_JSON_RECORD(Type, ...)                                          \
    [[maybe_unused]] constexpr auto json_describe(::korvane::json::Tag<Type>) { \
        return __VA_ARGS__;                                                     \
    }

// ---- Codecs ----

// Codec<T> reads (`read(Source&, T&)`) and writes (`write(Writer&, const T&)`) one type.
// Specialise it for a type with a form of its own.
template <class T>
struct Codec;

namespace detail {

template <class T>
concept Described = requires {
    json_describe(Tag<T>{});
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsRecord : std::false_type {};
template <class T, class... F>
struct IsRecord<Record<T, F...>> : std::true_type {};

template <class T>
bool is_empty(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return !v.has_value();
    } else if constexpr (std::same_as<T, bool>) {
        return !v;
    } else if constexpr (requires { v.empty(); }) {
        return v.empty();
    } else {
        return false;
    }
}

template <class Src>
std::unexpected<Error> fail_invalid_type(Src& src, std::string_view expected) {
    auto v = src.scalar();
    if (!v) return std::unexpected(std::move(v).error());
    return src.fail(invalid_type(**v, expected));
}

std::string record_expectation(std::string_view name, bool is_variant);
std::string record_length_expectation(std::string_view name, bool is_variant, std::size_t n);

template <class Int>
constexpr std::string_view int_name() {
    if constexpr (std::is_signed_v<Int>) {
        switch (sizeof(Int)) {
            case 1:
                return "i8";
            case 2:
                return "i16";
            case 4:
                return "i32";
            default:
                return "i64";
        }
    } else {
        switch (sizeof(Int)) {
            case 1:
                return "u8";
            case 2:
                return "u16";
            case 4:
                return "u32";
            default:
                return "u64";
        }
    }
}

template <class Src, class T>
Expected<void> read_into(Src& src, T& out) {
    return Codec<T>::read(src, out);
}

}  // namespace detail

template <>
struct Codec<bool> {
    template <class Src>
    static Expected<void> read(Src& src, bool& out) {
        auto v = src.scalar();
        if (!v) return std::unexpected(std::move(v).error());
        if (auto b = (*v)->template get<bool>()) {
            out = *b;
            return {};
        }
        return src.fail(invalid_type(**v, "a boolean"));
    }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, char>) struct Codec<I> {
    template <class Src>
    static Expected<void> read(Src& src, I& out) {
        constexpr std::string_view name = detail::int_name<I>();
        auto v = src.scalar();
        if (!v) return std::unexpected(std::move(v).error());
        const Value& val = **v;
        if (auto u = val.get<std::uint64_t>()) {
            if (*u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return src.fail(invalid_value(val, name));
            out = static_cast<I>(*u);
            return {};
        }
        if (auto i = val.get<std::int64_t>()) {
            if constexpr (std::is_unsigned_v<I>) {
                return src.fail(invalid_value(val, name));
            } else {
                if (*i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
                    return src.fail(invalid_value(val, name));
                out = static_cast<I>(*i);
                return {};
            }
        }
        return src.fail(invalid_type(val, name));
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_signed_v<I>)
            w.i64(v);
        else
            w.u64(v);
    }
};

template <>
struct Codec<double> {
    template <class Src>
    static Expected<void> read(Src& src, double& out) {
        auto v = src.scalar();
        if (!v) return std::unexpected(std::move(v).error());
        const Value& val = **v;
        if (auto d = val.get<double>()) {
            out = *d;
        } else if (auto u = val.get<std::uint64_t>()) {
            out = static_cast<double>(*u);
        } else if (auto i = val.get<std::int64_t>()) {
            out = static_cast<double>(*i);
        } else {
            return src.fail(invalid_type(val, "f64"));
        }
        return {};
    }
    static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<std::string> {
    template <class Src>
    static Expected<void> read(Src& src, std::string& out) {
        auto v = src.scalar();
        if (!v) return std::unexpected(std::move(v).error());
        if (auto s = (*v)->template get<std::string>()) {
            out = *s;
            return {};
        }
        return src.fail(invalid_type(**v, "a string"));
    }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

// Any JSON value, kept whole (objects as a parsed document keeps them).
template <>
struct Codec<Value> {
    template <class Src>
    static Expected<void> read(Src& src, Value& out) {
        auto v = src.value(KeyOrder::sorted);
        if (!v) return std::unexpected(std::move(v).error());
        out = std::move(*v);
        return {};
    }
    static void write(Writer& w, const Value& v) { w.value(v); }
};

// null reads as absent; an absent value is written as null.
template <class T>
struct Codec<std::optional<T>> {
    template <class Src>
    static Expected<void> read(Src& src, std::optional<T>& out) {
        auto k = src.peek();
        if (!k) return std::unexpected(std::move(k).error());
        if (*k == Kind::Null) {
            auto v = src.scalar();
            if (!v) return std::unexpected(std::move(v).error());
            out.reset();
            return {};
        }
        T inner{};
        if (auto r = Codec<T>::read(src, inner); !r) return r;
        out = std::move(inner);
        return {};
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::write(w, *v);
        else
            w.null();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    template <class Src>
    static Expected<void> read(Src& src, std::vector<T>& out) {
        auto k = src.peek();
        if (!k) return std::unexpected(std::move(k).error());
        if (*k != Kind::Array) return detail::fail_invalid_type(src, "a sequence");
        if (auto r = src.begin_array(); !r) return r;
        std::vector<T> items;
        while (true) {
            auto more = src.next_element();
            if (!more) return std::unexpected(std::move(more).error());
            if (!*more) break;
            T item{};
            if (auto r = Codec<T>::read(src, item); !r) return r;
            items.push_back(std::move(item));
        }
        out = std::move(items);
        return {};
    }
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const T& item : v) Codec<T>::write(w, item);
        w.end_array();
    }
};

// A set reads from an array (repeats collapse) and is written in its order.
template <class T>
struct Codec<std::set<T>> {
    template <class Src>
    static Expected<void> read(Src& src, std::set<T>& out) {
        std::vector<T> items;
        if (auto r = Codec<std::vector<T>>::read(src, items); !r) return r;
        out = std::set<T>(std::make_move_iterator(items.begin()),
                          std::make_move_iterator(items.end()));
        return {};
    }
    static void write(Writer& w, const std::set<T>& v) {
        w.begin_array();
        for (const T& item : v) Codec<T>::write(w, item);
        w.end_array();
    }
};

// A map from text keys reads from an object (a repeated key keeps its last value) and is
// written in ascending key order.
template <class T>
struct Codec<std::map<std::string, T>> {
    template <class Src>
    static Expected<void> read(Src& src, std::map<std::string, T>& out) {
        auto k = src.peek();
        if (!k) return std::unexpected(std::move(k).error());
        if (*k != Kind::Object) return detail::fail_invalid_type(src, "a map");
        if (auto r = src.begin_object(); !r) return r;
        std::map<std::string, T> items;
        while (true) {
            auto key = src.next_key();
            if (!key) return std::unexpected(std::move(key).error());
            if (!*key) break;
            std::string name(**key);
            T item{};
            if (auto r = Codec<T>::read(src, item); !r) return r;
            items.insert_or_assign(std::move(name), std::move(item));
        }
        out = std::move(items);
        return {};
    }
    static void write(Writer& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [key, item] : v) {
            w.key(key);
            Codec<T>::write(w, item);
        }
        w.end_object();
    }
};

namespace detail {

template <class T, class... F, class Src>
Expected<void> read_record(const Record<T, F...>& desc, Src& src, T& out) {
    constexpr std::size_t n = sizeof...(F);
    static_assert(n <= 64, "a record has at most 64 fields");
    T rec{};

    auto required = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& f = std::get<I>(desc.fields);
        using M = std::remove_reference_t<decltype(rec.*(f.member))>;
        return !desc.all_defaulted && !(f.flags & defaulted) && !IsOptional<M>::value;
    };
    auto read_field = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& f = std::get<I>(desc.fields);
        auto r = read_into(src, rec.*(f.member));
        if (r && f.after_read) f.after_read(rec.*(f.member));
        return r;
    };
    // Runs fn for field `i` at run time.
    auto with_field = [&]<class Fn>(std::size_t i, Fn&& fn) {
        Expected<void> result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((i == I ? (result = fn(std::integral_constant<std::size_t, I>{}), true) : false) ||
             ...);
        }
        (std::make_index_sequence<n>{});
        return result;
    };
    auto is_required = [&](std::size_t i) {
        bool req = false;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((i == I ? (req = required(std::integral_constant<std::size_t, I>{}), true) : false) ||
             ...);
        }
        (std::make_index_sequence<n>{});
        return req;
    };
    auto key_of = [&](std::size_t i) {
        std::string_view key;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((i == I ? (key = std::get<I>(desc.fields).key, true) : false) || ...);
        }
        (std::make_index_sequence<n>{});
        return key;
    };

    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind == Kind::Object) {
        if (auto r = src.begin_object(); !r) return r;
        std::uint64_t seen = 0;
        while (true) {
            auto key = src.next_key();
            if (!key) return std::unexpected(std::move(key).error());
            if (!*key) break;
            std::size_t i = 0;
            while (i < n && key_of(i) != **key) ++i;
            if (i == n) {
                if (auto r = src.skip(); !r) return r;
                continue;
            }
            if (seen & (std::uint64_t{1} << i)) return src.fail(duplicate_field(**key));
            seen |= std::uint64_t{1} << i;
            if (auto r = with_field(i, read_field); !r) return r;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!(seen & (std::uint64_t{1} << i)) && is_required(i))
                return src.fail(missing_field(key_of(i)));
        }
    } else if (*kind == Kind::Array) {
        if (auto r = src.begin_array(); !r) return r;
        bool more = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (more) {
                auto next = src.next_element();
                if (!next) return std::unexpected(std::move(next).error());
                more = *next;
            }
            if (!more) {
                if (is_required(i))
                    return src.fail(invalid_length(
                        i, record_length_expectation(desc.name, desc.is_variant, n)));
                continue;
            }
            if (auto r = with_field(i, read_field); !r) return r;
        }
        if (more) {
            if (auto r = src.end_array(); !r) return r;
        }
    } else {
        return fail_invalid_type(src, record_expectation(desc.name, desc.is_variant));
    }
    out = std::move(rec);
    return {};
}

template <class T, class... F>
void write_fields(const Record<T, F...>& desc, Writer& w, const T& v) {
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& member = v.*(f.member);
                    if ((f.flags & omit_empty) && is_empty(member)) return;
                    w.key(f.key);
                    Codec<std::remove_cvref_t<decltype(member)>>::write(w, member);
                }(),
                ...);
        },
        desc.fields);
}

template <class Src>
Expected<std::size_t> read_variant_tag(Src& src, const std::string_view* tags, std::size_t n) {
    auto v = src.scalar();
    if (!v) return std::unexpected(std::move(v).error());
    const std::string* s = (*v)->template get<std::string>();
    if (!s) return src.fail(invalid_type(**v, "variant identifier"));
    for (std::size_t i = 0; i < n; ++i) {
        if (tags[i] == *s) return i;
    }
    return src.fail(unknown_variant(*s, tags, n));
}

template <class V, std::size_t N, class Src>
Expected<void> read_tagged(const Tagged<V, N>& desc, Src& src, V& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    std::optional<std::size_t> variant;
    Value rest;
    if (*kind == Kind::Object) {
        if (auto r = src.begin_object(); !r) return r;
        Object members;
        while (true) {
            auto key = src.next_key();
            if (!key) return std::unexpected(std::move(key).error());
            if (!*key) break;
            if (**key == desc.tag_key) {
                if (variant) return src.fail(duplicate_field(desc.tag_key));
                auto tag = read_variant_tag(src, desc.tags.data(), N);
                if (!tag) return std::unexpected(std::move(tag).error());
                variant = *tag;
                continue;
            }
            std::string name(**key);
            auto value = src.value(KeyOrder::document);
            if (!value) return std::unexpected(std::move(value).error());
            members.emplace_back(std::move(name), std::move(*value));
        }
        rest = Value(std::move(members));
    } else if (*kind == Kind::Array) {
        if (auto r = src.begin_array(); !r) return r;
        Array elements;
        auto first = src.next_element();
        if (!first) return std::unexpected(std::move(first).error());
        if (*first) {
            auto tag = read_variant_tag(src, desc.tags.data(), N);
            if (!tag) return std::unexpected(std::move(tag).error());
            variant = *tag;
            while (true) {
                auto more = src.next_element();
                if (!more) return std::unexpected(std::move(more).error());
                if (!*more) break;
                auto value = src.value(KeyOrder::document);
                if (!value) return std::unexpected(std::move(value).error());
                elements.push_back(std::move(*value));
            }
        }
        rest = Value(std::move(elements));
    } else {
        return fail_invalid_type(src, std::string("internally tagged enum ").append(desc.name));
    }
    if (!variant) return src.fail(missing_field(desc.tag_key));

    // The variant's own members are read as gathered, positioned where the value ended.
    ValueSource content(rest, true, src.position());
    Expected<void> result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                if (*variant != I) return;
                std::variant_alternative_t<I, V> alt{};
                result = Codec<std::variant_alternative_t<I, V>>::read(content, alt);
                if (result) out = std::move(alt);
            }(),
            ...);
    }
    (std::make_index_sequence<N>{});
    return result;
}

}  // namespace detail

template <detail::Described T>
struct Codec<T> {
    static constexpr auto desc = json_describe(Tag<T>{});

    template <class Src>
    static Expected<void> read(Src& src, T& out) {
        if constexpr (detail::IsRecord<std::remove_cv_t<decltype(desc)>>::value)
            return detail::read_record(desc, src, out);
        else
            return detail::read_tagged(desc, src, out);
    }
    static void write(Writer& w, const T& v) {
        w.begin_object();
        if constexpr (detail::IsRecord<std::remove_cv_t<decltype(desc)>>::value) {
            detail::write_fields(desc, w, v);
        } else {
            std::visit(
                [&](const auto& alt) {
                    w.key(desc.tag_key);
                    w.string(desc.tags[v.index()]);
                    detail::write_fields(Codec<std::remove_cvref_t<decltype(alt)>>::desc, w, alt);
                },
                v);
        }
        w.end_object();
    }
};

// ---- Entry points ----

// Reads the value at the reader's position (text form; the reader is left after the value).
template <class T>
Expected<void> read(Reader& reader, T& out) {
    TextSource src(reader);
    return Codec<T>::read(src, out);
}

// Reads a parsed value (parsed-value form: no positions, members in ascending key order).
template <class T>
Expected<void> read(const Value& value, T& out) {
    ValueSource src(value);
    return Codec<T>::read(src, out);
}

// Reads a whole document; only white space may follow the value.
template <class T>
Expected<T> read_text(std::string_view text) {
    Reader reader(text);
    T out{};
    if (auto r = read(reader, out); !r) return std::unexpected(std::move(r).error());
    if (auto r = reader.finish(); !r) return std::unexpected(std::move(r).error());
    return out;
}

template <class T>
Expected<T> read_value(const Value& value) {
    T out{};
    if (auto r = read(value, out); !r) return std::unexpected(std::move(r).error());
    return out;
}

// Reads the member `key` of an object (a command's arguments, say) in the parsed-value form.
// A missing or null member reads as absent when T is std::optional; otherwise a missing member
// fails with "missing field `{key}`".
template <class T>
Expected<T> read_member(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    if (!v) {
        if constexpr (detail::IsOptional<T>::value)
            return T{};
        else
            return std::unexpected(Error{missing_field(key)});
    }
    return read_value<T>(*v);
}

template <class T>
void write(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

// Appends the compact form of `v` to `out`.
template <class T>
void write(std::string& out, const T& v) {
    Writer w(out);
    Codec<T>::write(w, v);
}

template <class T>
std::string to_string(const T& v) {
    std::string out;
    out.reserve(128);
    write(out, v);
    return out;
}

template <class T>
std::string to_indented(const T& v) {
    std::string out;
    out.reserve(128);
    Writer w(out, Writer::Style::indented);
    Codec<T>::write(w, v);
    return out;
}

}  // namespace korvane::json
