// The strict pull reader of JSON text, with line and column in every error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/error.hpp"
#include "base/json/value.hpp"

namespace korvane::json {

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
    // The string `peek` just reported, read straight into `out` (which is replaced).
    Expected<void> string_into(std::string& out);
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

}  // namespace korvane::json
