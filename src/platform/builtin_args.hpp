// Reading the arguments of the built-in commands: a few members of one JSON object.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.hpp"

namespace korvane::platform {

class BuiltinArgs {
  public:
    // The arguments object (an empty text counts as {}); an error text when it is no object.
    static std::expected<BuiltinArgs, std::string> parse(std::string_view text);

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::vector<double>> numbers(std::string_view key) const;
    // [{name, extensions: [..]}, ..]; entries that do not have this shape are skipped.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters(
        std::string_view key) const;

  private:
    explicit BuiltinArgs(json::Value root) : root_(std::move(root)) {}
    const json::Value* member(std::string_view key) const;
    json::Value root_;
};

}  // namespace korvane::platform
