// The fixed texts of typed reading's errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace korvane::json {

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

}  // namespace korvane::json
