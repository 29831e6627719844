#include "base/text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/text/ascii_run.hpp"

namespace korvane::unicode {
namespace {

const icu::Normalizer2* nfc_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_FAILURE(status) ? nullptr : normalizer;
}

// Whether `c` passes the quick check on its own: see passes_nfc_quick_check.
bool quick_check_yes(char32_t c) {
    return c < 0x300 ||
           (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
            u_getCombiningClass(static_cast<UChar32>(c)) == 0);
}

// quick_check_yes for the first two planes (letters, punctuation, CJK, emoji), worked out a
// block of 256 characters at a time the first time a character of the block is asked for, and
// kept for the process: a note holds the same few punctuation marks, letters and emoji over and
// over, and each answer from ICU takes two property look-ups.
class QuickCheckTable {
  public:
    bool yes(char32_t c) {
        if (c < 0x300) return true;
        if (c >= kCovered) return quick_check_yes(c);
        const std::size_t block = c >> 8;
        if (!ready_[block].load(std::memory_order_acquire)) fill(block);
        const std::uint64_t word = bits_[block][(c & 0xFF) >> 6].load(std::memory_order_relaxed);
        return ((word >> (c & 63)) & 1) != 0;
    }

  private:
    // Two threads may fill the same block at once; they store the same bits.
    void fill(std::size_t block) {
        for (std::size_t w = 0; w < 4; ++w) {
            std::uint64_t word = 0;
            for (std::size_t b = 0; b < 64; ++b)
                if (quick_check_yes(static_cast<char32_t>((block << 8) | (w << 6) | b)))
                    word |= std::uint64_t{1} << b;
            bits_[block][w].store(word, std::memory_order_relaxed);
        }
        ready_[block].store(true, std::memory_order_release);
    }

    static constexpr char32_t kCovered = 0x20000;
    static constexpr std::size_t kBlocks = kCovered >> 8;
    std::atomic<bool> ready_[kBlocks] = {};
    std::atomic<std::uint64_t> bits_[kBlocks][4] = {};
};

QuickCheckTable& quick_check_table() {
    static QuickCheckTable table;
    return table;
}

}  // namespace

// True when every code point beyond ASCII passes the NFC quick check on its own (property
// NFC_Quick_Check Yes and combining class 0, as everything below U+0300 does): text made only
// of such code points is in NFC whatever their order. Anything else, or an ill-formed
// sequence, leaves the answer to ICU's full check.
bool passes_nfc_quick_check(std::string_view utf8, ScanPath path) {
    for (std::size_t pos = 0;;) {
        pos = ascii_run_end(utf8, pos, path);
        if (pos >= utf8.size()) return true;
        const std::size_t start = pos;
        const char32_t c = decode_next(utf8, pos);
        if (c == kReplacementChar && utf8.substr(start, pos - start) != "\xEF\xBF\xBD")
            return false;
        if (!quick_check_table().yes(c)) return false;
    }
}

Utf8Checks check_utf8_and_nfc(std::string_view bytes, ScanPath path) {
    Utf8Checks checks;
    QuickCheckTable& table = quick_check_table();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const auto continues = [&](std::size_t at) { return at < size && (data[at] & 0xC0) == 0x80; };
    for (std::size_t pos = 0;;) {
        // Characters beyond ASCII often follow one another (a word in Cyrillic, Greek or CJK):
        // the run of ASCII is looked for only where one begins.
        if (pos < size && data[pos] < 0x80) pos = ascii_run_end(bytes, pos, path);
        if (pos >= size) return checks;
        const unsigned char lead = data[pos];
        char32_t c;
        // Two- and three-byte sequences whose every continuation byte may take any value, most
        // of what lies beyond ASCII, are decoded here; the decoder takes the rest.
        if (lead >= 0xC2 && lead <= 0xDF && continues(pos + 1)) {
            c = static_cast<char32_t>((lead & 0x1F) << 6 | (data[pos + 1] & 0x3F));
            pos += 2;
        } else if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continues(pos + 1) &&
                   continues(pos + 2)) {
            c = static_cast<char32_t>((lead & 0x0F) << 12 | (data[pos + 1] & 0x3F) << 6 |
                                      (data[pos + 2] & 0x3F));
            pos += 3;
        } else {
            const std::size_t start = pos;
            c = decode_next(bytes, pos);
            // The decoder gives U+FFFD for an ill-formed sequence: the text is not UTF-8, and
            // the quick check's answer no longer matters.
            if (c == kReplacementChar && bytes.substr(start, pos - start) != "\xEF\xBF\xBD")
                return {false, false};
        }
        if (checks.nfc_quick && !table.yes(c)) checks.nfc_quick = false;
    }
}

std::string lower_full(std::string_view utf8) {
    if (is_ascii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string nfc(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    static const icu::Normalizer2* const normalizer = nfc_instance();
    if (normalizer == nullptr) return std::string(utf8);
    const icu::StringPiece piece(utf8.data(), static_cast<int32_t>(utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(utf8);
    status = U_ZERO_ERROR;
    std::string out;
    out.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(utf8);
    return out;
}

bool is_nfc(std::string_view utf8) {
    if (is_ascii(utf8)) return true;
    static const icu::Normalizer2* const normalizer = nfc_instance();
    if (normalizer == nullptr) return true;
    if (passes_nfc_quick_check(utf8)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool normal = normalizer->isNormalizedUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), status);
    return U_SUCCESS(status) && normal;
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            ++units;
            continue;
        }
        units += decode_next(utf8, pos) >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::size_t utf16_length(std::u32string_view code_points) {
    std::size_t units = code_points.size();
    for (char32_t c : code_points)
        if (c >= 0x10000) ++units;
    return units;
}

bool is_ascii(std::string_view text) {
    return ascii_run_end(text, 0) == text.size();
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

char32_t lower_first(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    // The simple mapping equals the first code point of the full one for every code point
    // whose full mapping is unconditional (U+0130 maps to U+0069 in both).
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII, which most text starts with, needs no decoding.
        if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
            if (!is_white_space(byte)) break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!is_white_space(decode_next(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t prev = end;
        if (!is_white_space(decode_prev(text, prev))) break;
        end = prev;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool starts_with_white_space(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    return is_white_space(decode_next(text, pos));
}

}  // namespace korvane::unicode
