// How parsed objects keep their members: sorted by key, the last of repeated keys kept. Shared by
// the reader, sort_members and the parsed-value source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/json/value.hpp"

namespace korvane::json::detail {

// Orders members by key, keeping the last of repeated keys.
template <class M>
void sort_and_dedupe(std::vector<M>& members, auto key_of) {
    bool sorted = true;
    for (std::size_t i = 1; i < members.size() && sorted; ++i)
        sorted = key_of(members[i - 1]) < key_of(members[i]);
    if (sorted) return;
    std::stable_sort(members.begin(), members.end(),
                     [&](const M& a, const M& b) { return key_of(a) < key_of(b); });
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && key_of(members[i + 1]) == key_of(members[i])) continue;
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
}

inline void sort_object(Object& members) {
    sort_and_dedupe(members, [](const Member& m) -> const std::string& { return m.first; });
}

}  // namespace korvane::json::detail
