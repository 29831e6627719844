#include "base/json/error_texts.hpp"

#include <charconv>
#include <cmath>

#include "base/json/codecs.hpp"
#include "base/json/writer.hpp"
#include "base/text/debug_quoted.hpp"

namespace korvane::json {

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
            return "string " + debug_quoted(*v.get<std::string>());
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

}  // namespace korvane::json
