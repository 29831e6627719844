// The two sources typed reading runs over: JSON text and a parsed value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"

namespace korvane::json {

// Typed reading runs over one of two sources with the same operations: the text reader
// (errors with positions, members in text order, repeated keys visible) and a parsed value
// (errors without positions, members in ascending key order).
class TextSource {
  public:
    explicit TextSource(Reader& r) : r_(r) {}
    Expected<Kind> peek() { return r_.peek(); }
    Expected<const Value*> scalar();
    // True once a string was read into `out`; false, with nothing read, for any other value.
    Expected<bool> string(std::string& out);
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

}  // namespace korvane::json
