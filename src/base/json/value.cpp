/*
 * Key lookup, recursive member sorting and whole-document parsing for JSON values.
 */
#include "base/json/value.hpp"

#include "base/json/member_order.hpp"
#include "base/json/reader.hpp"

namespace korvane::json {

const Value* Value::find(std::string_view key) const {
    const Object* members = get<Object>();
    if (!members) return nullptr;
    // Goes from the back so the last of repeated keys wins: for {"a":1,"a":2}, "a" finds 2.
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

void sort_members(Value& value) {
    if (auto* items = value.get<Array>()) {
        for (Value& item : *items) sort_members(item);
    } else if (auto* members = value.get<Object>()) {
        for (auto& member : *members) sort_members(member.second);
        detail::sort_object(*members);
    }
}

Expected<Value> parse(std::string_view text, KeyOrder order) {
    Reader reader(text);
    auto value = reader.value(order);
    if (!value) return value;
    // A value that parsed well is still dropped when more than white space follows it, as in "1
    // 2".
    if (auto r = reader.finish(); !r) return std::unexpected(std::move(r).error());
    return value;
}

}  // namespace korvane::json
