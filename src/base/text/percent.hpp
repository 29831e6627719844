// The one percent codec for URIs, query values, headers and trash records. Decoding comes in
// two named forms: strict refuses a "%" not followed by two hex digits, lenient keeps it as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as "%XX" with upper-case digits;
// a space is "%20", never "+".
std::string percent_encode_component(std::string_view text);
// The same, keeping '/' as it is: a whole path in a URI.
std::string percent_encode_path(std::string_view path);

// None when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode_strict(std::string_view text);
// A "%" not followed by two hex digits stays as it is.
std::string percent_decode_lenient(std::string_view text);

}  // namespace korvane
