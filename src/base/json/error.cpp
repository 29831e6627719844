#include "base/json/error.hpp"

#include <string>

namespace korvane::json {

std::string Error::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace korvane::json
