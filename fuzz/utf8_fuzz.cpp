// Any bytes: validation, the first error, lossy decoding and the one-pass UTF-8 and NFC quick
// check agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool valid = is_valid_utf8(bytes);
    const auto error = find_utf8_error(bytes);
    // Exactly one may hold: the bytes are valid, or there is a first error.
    if (valid == error.has_value()) std::abort();
    if (error) (void)utf8_error_text(*error);
    // The plain scan and the best one for this machine must give the same answers.
    for (const ScanPath path : {ScanPath::plain, best_scan_path()}) {
        const unicode::Utf8Checks checks = unicode::check_utf8_and_nfc(bytes, path);
        if (checks.valid != valid) std::abort();
        // The NFC answer is compared for valid text only.
        if (valid && checks.nfc_quick != unicode::passes_nfc_quick_check(bytes, path)) std::abort();
    }
    const std::string lossy = utf8_lossy(bytes);
    // Lossy decoding must always yield valid UTF-8 and leave valid input unchanged.
    if (!is_valid_utf8(lossy) || (valid && lossy != bytes)) std::abort();
    std::string encoded;
    // Decoding to code points and encoding them again must make the same replacements as
    // utf8_lossy.
    for (const char32_t c : utf8_to_u32_lossy(bytes)) append_utf8(encoded, c);
    if (encoded != lossy) std::abort();
    return 0;
}
