// Any text: the reader answers a value or an error; a value written and read again writes
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json/json.hpp"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto order : {json::KeyOrder::sorted, json::KeyOrder::document}) {
        auto value = json::parse(text, order);
        if (!value) continue;
        std::string once;
        json::Writer(once).value(*value);
        auto again = json::parse(once, order);
        if (!again) std::abort();
        std::string twice;
        json::Writer(twice, json::Writer::Style::indented).value(*again);
        std::string compact;
        json::Writer(compact).value(*json::parse(twice, order));
        if (compact != once) std::abort();
    }
    return 0;
}
