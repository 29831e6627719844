// The compact and indented JSON writers, with their exact escaping and number form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace korvane::json {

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
    // A value that is already compact JSON text (a command's arguments, an event's payload),
    // written as it stands.
    void raw(std::string_view json);

    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

  private:
    void before_value();
    void newline_indent();
    void open_level();
    // Marks the innermost open container as holding an item; answers whether it held one.
    bool mark_item();
    // Closes the innermost open container; answers whether it held an item.
    bool close_level();

    static constexpr std::size_t kBitLevels = 64;

    std::string& out_;
    Style style_;
    // Whether each open container holds an item yet: bit k for level k, as bits of one word for
    // the levels a record reaches (the writer marks one for every value), in a list beyond.
    std::uint64_t level_items_ = 0;
    std::size_t depth_ = 0;
    std::vector<bool> deeper_items_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string with the fewest escapes JSON allows (short forms first), so
// files stay readable and come out byte for byte as other devices write them.
void write_json_string(std::string& out, std::string_view text);
// The same written at `to`, which has room for json_string_bound(text.size()) bytes; answers
// where the text ends. For writers that size a whole record first and fill it in one go.
char* write_json_string(char* to, std::string_view text);
constexpr std::size_t json_string_bound(std::size_t bytes) {
    return 6 * bytes + 2;
}
// The shortest text that reads back as `d`, with ".0" for whole values and an exponent for very
// large or small ones (1e20, 1.5e-7). `d` must be finite.
void append_f64(std::string& out, double d);

}  // namespace korvane::json
