// Record descriptions: the field list that drives reading and writing a record, and tagged
// variants of records.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <variant>

namespace korvane::json {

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
    // Replaces the part before "::" of each alternative's name in reading errors; empty: none.
    std::string_view variant_prefix{};

    // The same variant read under another name, for a second spelling of one record.
    constexpr Tagged named(std::string_view other) const {
        Tagged t = *this;
        t.name = other;
        t.variant_prefix = other;
        return t;
    }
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

}  // namespace korvane::json
