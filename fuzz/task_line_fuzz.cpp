// Any line of a note: read as a task (or not) with its due value and tags, without a fault.
#include <cstddef>
#include <cstdint>

#include "base/text/utf8.hpp"
#include "markdown/task_line.hpp"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : {std::string(raw), utf8_lossy(raw)}) {
        (void)parse_task_line(line);
        (void)parse_due_value(line);
        (void)normalize_task_tag(line);
        (void)split_list_marker(line);
    }
    return 0;
}
