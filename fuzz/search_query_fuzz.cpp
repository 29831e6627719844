// Any query text: parsed into terms and filters, and its terms folded, without a fault.
#include <cstddef>
#include <cstdint>

#include "index/search_query.hpp"
#include "base/text/utf8.hpp"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    for (const std::string& text : {std::string(raw), utf8_lossy(raw)}) {
        (void)parse_search_query(text);
        (void)lowercase_terms(text);
    }
    return 0;
}
