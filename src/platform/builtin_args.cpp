/*
 * Reads the JSON arguments of a built-in command. `parse` guarantees that the root is an object,
 * and the typed getters then look keys up through `member`, which also searches a nested `options`
 * object. A missing key and a value of the wrong type look the same to the caller.
 */
#include "platform/builtin_args.hpp"

namespace korvane::platform {
namespace {

// The integer forms are tried before the floating one, and all end up as double, so integers
// beyond 2^53 may be rounded.
std::optional<double> number(const json::Value& value) {
    if (auto u = value.get<std::uint64_t>()) return static_cast<double>(*u);
    if (auto i = value.get<std::int64_t>()) return static_cast<double>(*i);
    if (auto d = value.get<double>()) return *d;
    return std::nullopt;
}

}  // namespace

std::expected<BuiltinArgs, std::string> BuiltinArgs::parse(std::string_view text) {
    // Blank text counts as an empty object, so a command called without arguments still parses.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) text = "{}";
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error().text());
    if (!value->get<json::Object>()) return std::unexpected("the arguments are not an object");
    return BuiltinArgs(std::move(*value));
}

// The wrapped value wins over one at the root: with {"title": "A", "options": {"title": "B"}},
// "title" gives "B". A key missing from `options` falls back to the root.
const json::Value* BuiltinArgs::member(std::string_view key) const {
    // Dialog options may come wrapped as {options: {...}}.
    if (const auto* options = root_.find("options"); options && options->get<json::Object>())
        if (const auto* inner = options->find(key)) return inner;
    return root_.find(key);
}

std::optional<std::string> BuiltinArgs::string(std::string_view key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    if (const auto* s = value->get<std::string>()) return *s;
    return std::nullopt;
}

std::optional<bool> BuiltinArgs::boolean(std::string_view key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    if (const auto* b = value->get<bool>()) return *b;
    return std::nullopt;
}

std::optional<std::vector<double>> BuiltinArgs::numbers(std::string_view key) const {
    const auto* value = member(key);
    const auto* array = value ? value->get<json::Array>() : nullptr;
    if (!array) return std::nullopt;
    std::vector<double> out;
    for (const auto& item : *array) {
        auto n = number(item);
        // One item that is not a number rejects the whole array, so callers never get a shortened
        // list with shifted positions.
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> BuiltinArgs::filters(
    std::string_view key) const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    const auto* value = member(key);
    const auto* array = value ? value->get<json::Array>() : nullptr;
    if (!array) return out;
    for (const auto& item : *array) {
        const auto* name = item.find("name");
        const auto* extensions = item.find("extensions");
        const auto* list = extensions ? extensions->get<json::Array>() : nullptr;
        // An entry without a string name or an extensions array is skipped, while the others are
        // kept. Extensions that are not strings are dropped one by one, so ["png", 3] yields just
        // "png" and a filter may end up with an empty list.
        if (!name || !name->get<std::string>() || !list) continue;
        std::vector<std::string> exts;
        for (const auto& ext : *list)
            if (const auto* s = ext.get<std::string>()) exts.push_back(*s);
        out.emplace_back(*name->get<std::string>(), std::move(exts));
    }
    return out;
}

}  // namespace korvane::platform
