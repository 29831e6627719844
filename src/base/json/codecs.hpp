// Codecs: how each type is read from a source and written, records and tagged variants
// included.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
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

#include "base/json/error.hpp"
#include "base/json/error_texts.hpp"
#include "base/json/record.hpp"
#include "base/json/sources.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace korvane::json {

// Codec<T> reads (`read(Source&, T&)`) and writes (`write(Writer&, const T&)`) one type.
// Specialise it for a type with a form of its own.
template <class T>
struct Codec;

namespace detail {

// A type opts into the generic codec at the end of this header by having a `json_describe`
// overload that accepts its `Tag`; no specialisation is then written by hand.
template <class T>
concept Described = requires {
    json_describe(Tag<T>{});
};

// Lets `read_record` treat an optional member as not required, and lets `is_empty` look at
// presence instead of content.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Tells a record description from a tagged-variant one, so that `Codec<T>` can choose between the
// two ways of reading and writing at compile time.
template <class T>
struct IsRecord : std::false_type {};
template <class T, class... F>
struct IsRecord<Record<T, F...>> : std::true_type {};

// Decides what an `omit_empty` field leaves out: an absent optional, `false`, or anything whose
// `empty()` is true. Numbers are never empty, so 0 is still written, and so is an optional that is
// present but holds `false` or "".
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

// The value that does not fit is taken through `scalar()` so that the message can describe it. If
// that read fails itself, its error is returned instead of the type error.
template <class Src>
std::unexpected<Error> fail_invalid_type(Src& src, std::string_view expected) {
    auto v = src.scalar();
    if (!v) return std::unexpected(std::move(v).error());
    return src.fail(invalid_type(**v, expected));
}

std::string record_expectation(std::string_view name, bool is_variant);
std::string record_length_expectation(std::string_view name, bool is_variant, std::size_t n);

// Names the type by signedness and width, not by its C++ spelling, so two distinct 64-bit types
// such as `long long` and a 64-bit `long` give the same error text.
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

// Deduces the type from the member passed in, so `read_record` need not spell out the codec of
// each field.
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

// `bool` has its own codec above, and `char` is left out so that it is not silently read and
// written as a number.
template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, char>) struct Codec<I> {
    template <class Src>
    static Expected<void> read(Src& src, I& out) {
        constexpr std::string_view name = detail::int_name<I>();
        auto v = src.scalar();
        if (!v) return std::unexpected(std::move(v).error());
        const Value& val = **v;
        if (auto u = val.get<std::uint64_t>()) {
            // The limit is compared as 64-bit unsigned, before narrowing. For an 8-bit signed
            // target the maximum is 127, so 200 fails as an invalid value instead of wrapping to
            // -56.
            if (*u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return src.fail(invalid_value(val, name));
            out = static_cast<I>(*u);
            return {};
        }
        // This branch counts on signed values being negative: unsigned targets refuse them
        // outright, and signed ones check only their minimum. For an 8-bit target -128 passes and
        // -129 fails.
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
        // A value in neither integer form is an error of type, not of range; nothing is rounded or
        // parsed to make it fit.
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
        // Integers are accepted as well, so 3 reads as 3.0. Beyond 2^53 the conversion can lose
        // digits: 9007199254740993 becomes 9007199254740992.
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
        // Text is read straight into the string, without a value in between.
        if constexpr (requires { src.string(out); }) {
            auto read = src.string(out);
            if (!read) return std::unexpected(std::move(read).error());
            // False means that the source did not deliver text; control then goes on to the
            // general path below, which produces the type error. Sources without a `string` method
            // start there.
            if (*read) return {};
        }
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
            // `peek` leaves the value in place, so the null has to be consumed here or the next
            // read would meet it again.
            auto v = src.scalar();
            if (!v) return std::unexpected(std::move(v).error());
            out.reset();
            return {};
        }
        // Read into a separate object first, so that a failure leaves `out` as it was. This needs
        // `T` to be default-constructible.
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
        // Elements gather in a local vector that replaces `out` only at the end: earlier contents
        // are dropped on success and kept on failure.
        std::vector<T> items;
        while (true) {
            auto more = src.next_element();
            if (!more) return std::unexpected(std::move(more).error());
            // A false answer means the end of the array has been passed, so no `end_array` call
            // follows.
            if (!*more) break;
            // A fresh element for each round keeps values of an earlier one from showing through
            // where a record leaves fields out.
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
        // Reading goes through the vector codec, so a set reports the same errors as a list, and
        // `out` changes only once the whole array has been read.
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
            // The key is copied before the value is read, because the map has to own it and the
            // source moves on.
            std::string name(**key);
            T item{};
            if (auto r = Codec<T>::read(src, item); !r) return r;
            // Stored maps are written in key order: each key then goes at the end in one step.
            if (items.empty() || std::prev(items.end())->first < name)
                items.emplace_hint(items.end(), std::move(name), std::move(item));
            else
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

// Fills a record from an object, matching by key, or from an array, matching by position in the
// description. Both forms fill the local `rec`, which is moved to `out` only after everything has
// succeeded, so a failed read leaves `out` unchanged.
template <class T, class... F, class Src>
Expected<void> read_record(const Record<T, F...>& desc, Src& src, T& out) {
    constexpr std::size_t n = sizeof...(F);
    // Each field has one bit in the 64-bit `seen` mask below, and a shift by 64 or more would be
    // undefined.
    static_assert(n <= 64, "a record has at most 64 fields");
    // Fields that the input leaves out keep the values this initialisation gives them, so default
    // member initialisers of `T` act as the defaults.
    T rec{};

    // A field may be missing for one of three reasons: the whole record is defaulted, the field
    // carries the `defaulted` flag, or its member is an optional. The index travels as a type
    // because the member's type must be known at compile time.
    auto required = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& f = std::get<I>(desc.fields);
        using M = std::remove_reference_t<decltype(rec.*(f.member))>;
        return !desc.all_defaulted && !(f.flags & defaulted) && !IsOptional<M>::value;
    };
    auto read_field = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& f = std::get<I>(desc.fields);
        auto r = read_into(src, rec.*(f.member));
        // The hook sees only values that were read successfully; a field left at its default does
        // not pass through it.
        if (r && f.after_read) f.after_read(rec.*(f.member));
        return r;
    };
    // Runs fn for field `i` at run time.
    auto with_field = [&]<class Fn>(std::size_t i, Fn&& fn) {
        Expected<void> result;
        // The fold tries the indices in order and stops at the match. With three fields and `i` at
        // 1, index 0 yields false, index 1 runs `fn` and yields true, and index 2 is not
        // evaluated. `is_required` and `key_of` use the same pattern.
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
            // An unknown key is ignored, but its value must still be skipped so that the source
            // stands at the next key.
            if (i == n) {
                if (auto r = src.skip(); !r) return r;
                continue;
            }
            // A repeated field is an error here, unlike in a map, where the last value wins.
            // Repeats of unknown keys go unnoticed, as they have no bit.
            if (seen & (std::uint64_t{1} << i)) return src.fail(duplicate_field(**key));
            seen |= std::uint64_t{1} << i;
            if (auto r = with_field(i, read_field); !r) return r;
        }
        // Runs after the object has ended, since keys may come in any order. With several required
        // fields missing, the first in the description is the one reported.
        for (std::size_t i = 0; i < n; ++i) {
            if (!(seen & (std::uint64_t{1} << i)) && is_required(i))
                return src.fail(missing_field(key_of(i)));
        }
    } else if (*kind == Kind::Array) {
        if (auto r = src.begin_array(); !r) return r;
        bool more = true;
        // With three fields, `[1,2]` runs out at `i` = 2: a required third field gives a length
        // error stating 2, while a field that may be missing keeps its default.
        for (std::size_t i = 0; i < n; ++i) {
            // Once the end has been reported, `next_element` is not called again; the remaining
            // rounds only check whether their fields may be missing.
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
        // Still true when the fields ran out before the array reported its end, which includes a
        // record without fields. The end then has to be consumed explicitly; otherwise
        // `next_element` has already done so.
        if (more) {
            if (auto r = src.end_array(); !r) return r;
        }
    } else {
        return fail_invalid_type(src, record_expectation(desc.name, desc.is_variant));
    }
    out = std::move(rec);
    return {};
}

// Writes only the members, in the order of the description. The caller opens and closes the
// object, which lets a tagged variant put its tag beside them.
template <class T, class... F>
void write_fields(const Record<T, F...>& desc, Writer& w, const T& v) {
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& member = v.*(f.member);
                    // Leaves only this field's lambda; the fold goes on with the next field. A
                    // field omitted this way must be optional or defaulted, or `read_record` would
                    // report it missing when the text is read back.
                    if ((f.flags & omit_empty) && is_empty(member)) return;
                    w.key(f.key);
                    Codec<std::remove_cvref_t<decltype(member)>>::write(w, member);
                }(),
                ...);
        },
        desc.fields);
}

// Turns the tag text into its position in `tags`, which serves as the index of the variant's
// alternative. Matching is exact, including case.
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

// Reads a variant whose tag sits among its members. The tag may come last, so the other members
// are gathered as plain values first and read into the chosen alternative once it is known. With
// "kind" as the tag key, {"x":1,"kind":"move"} gathers "x", finds "move", and then reads {"x":1}
// as that alternative.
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
                // Checked before the value is read, so a second tag fails even when it repeats the
                // first one's text.
                if (variant) return src.fail(duplicate_field(desc.tag_key));
                auto tag = read_variant_tag(src, desc.tags.data(), N);
                if (!tag) return std::unexpected(std::move(tag).error());
                variant = *tag;
                continue;
            }
            std::string name(**key);
            auto value = src.value(KeyOrder::document);
            if (!value) return std::unexpected(std::move(value).error());
            // Members are appended, not merged, so a repeated name stays in the list for the
            // alternative's own reader to judge.
            members.emplace_back(std::move(name), std::move(*value));
        }
        rest = Value(std::move(members));
    } else if (*kind == Kind::Array) {
        if (auto r = src.begin_array(); !r) return r;
        Array elements;
        // In array form the first element is the tag and the rest are the alternative's fields by
        // position: ["move",1,2] leaves [1,2].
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
    // Reached after the whole value has been consumed. An empty array ends here too, as it has no
    // first element to name the variant.
    if (!variant) return src.fail(missing_field(desc.tag_key));

    // The variant's own members are read as gathered, positioned where the value ended.
    ValueSource content(rest, true, src.position());
    Expected<void> result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                // The lambda is expanded for each alternative, but only the one whose index
                // matches the tag does any work.
                if (*variant != I) return;
                using Alt = std::variant_alternative_t<I, V>;
                Alt alt{};
                if (desc.variant_prefix.empty()) {
                    result = Codec<Alt>::read(content, alt);
                } else {
                    // Works on a copy because the shared description is constant; only the name
                    // used in error texts changes. This path needs each alternative to be
                    // described by a record.
                    auto renamed = Codec<Alt>::desc;
                    const std::string_view own = renamed.name;
                    const std::size_t sep = own.rfind("::");
                    std::string name(desc.variant_prefix);
                    // Keeps the last "::" and what follows it: with prefix "Item", "Shape::Circle"
                    // becomes "Item::Circle". A name without "::" contributes nothing, leaving
                    // just "Item".
                    name += own.substr(sep == std::string_view::npos ? own.size() : sep);
                    renamed.name = name;
                    result = read_record(renamed, content, alt);
                }
                // `out` keeps its old alternative unless the new one was read completely.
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
    // Built at compile time and also used from outside: `read_tagged` and the variant branch of
    // `write` take each alternative's description from here.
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
            // Tag and members share one flat object, with the tag written first. `tags` must list
            // the names in the order of the variant's alternatives, since `index()` selects the
            // text here and `read_tagged` maps it back the same way.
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

}  // namespace korvane::json
