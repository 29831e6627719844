// Any time text: an RFC 3339 or RFC 2822 time is read or refused; a time that is read is
// written and read back to the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/timefmt.hpp"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)rfc3339_nanos(text);
    (void)rfc3339_to_millis(text);
    for (auto parse : {parse_rfc3339, parse_rfc2822}) {
        auto time = parse(text);
        if (!time) continue;
        auto again = parse_rfc3339(format_rfc3339(*time));
        if (!again || *again != *time) std::abort();
        (void)utc_civil(*time);
        (void)to_unix_millis(*time);
    }
    return 0;
}
