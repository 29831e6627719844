// Any config.json text: read into the configuration or refused; what is read writes a document
// that reads back to the same configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.hpp"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = deserialize_app_config(text);
    if (!config) return 0;
    const std::string document = write_config_document(*config);
    auto again = deserialize_app_config(document);
    if (!again || write_config_document(*again) != document) std::abort();
    return 0;
}
