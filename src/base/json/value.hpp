// The parsed JSON value, which keeps u64, i64 and f64 apart, and whole-document parsing.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/error.hpp"

namespace korvane::json {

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

}  // namespace korvane::json
