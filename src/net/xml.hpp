// A small pull tokenizer for the XML that WebDAV servers answer with. It is not namespace-aware
// (names are given as written, prefix included), tells an empty-element tag from a start tag,
// decodes only the five predefined entities and numeric references, and never reads or expands
// a document type, so a hostile reply cannot make it fetch or grow anything.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::net {

struct XmlEvent {
    enum class Type { Start, Empty, End, Text, Eof };
    Type type = Type::Eof;
    std::string name;  // tag name as written, for Start, Empty and End
    std::string text;  // decoded character data, trimmed, never blank, for Text
};

class XmlReader {
  public:
    // Servers may start the body with a BOM; UTF-8 ones are skipped and UTF-16 bodies decoded.
    explicit XmlReader(std::string_view document);

    // The next event; Eof repeats at the end. Errors are the reader's own text.
    std::expected<XmlEvent, std::string> next();

  private:
    std::string doc_;
    std::size_t pos_ = 0;
    std::vector<std::string> open_;
    std::string decode_error_;
};

// The part of a tag name after its last ':'.
std::string_view xml_local_name(std::string_view name);

}  // namespace korvane::net
