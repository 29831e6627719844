// The error of JSON reading: a message and, when read from text, its position.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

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

}  // namespace korvane::json
