/*
 * Reads the XML reply to a WebDAV PROPFIND request into a list of entries, in the order of the
 * reply. parse_propfind walks the reader's events once, filling a current entry between the start
 * and end of each response element; the helpers above it interpret the text of single elements.
 * Size and time are held back until their propstat closes, since its status decides whether they
 * count. Broken XML fails the whole reply, while an unreadable date or length just leaves its
 * value unset.
 */
#include "sync/providers/webdav/multistatus.hpp"

#include <charconv>

#include "base/text/percent.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "net/xml.hpp"

namespace korvane::sync {
namespace {

// Gives the last path segment, decoded: "/dav/My%20Notes/" gives "My Notes". Splitting comes
// before decoding, so an encoded slash does not cut the name.
std::string name_of_href(std::string_view href) {
    while (href.ends_with('/')) href.remove_suffix(1);
    if (auto slash = href.rfind('/'); slash != std::string_view::npos)
        href.remove_prefix(slash + 1);
    return utf8_lossy(percent_decode_lenient(href));
}

// The second white-space separated word of a status line is a 2xx code.
bool status_line_successful(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0, start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        // decode_next moves `pos` past the character, so its first byte is remembered to mark
        // where a word begins or ends.
        std::size_t at = pos;
        char32_t c = decode_next(text, pos);
        bool space = unicode::is_white_space(c);
        if (space && in_word) words.push_back(text.substr(start, at - start));
        if (!space && !in_word) start = at;
        in_word = !space;
    }
    // A word that runs to the end of the text has no space after it to close it.
    if (in_word) words.push_back(text.substr(start));
    if (words.size() < 2) return false;
    unsigned code = 0;
    auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), code);
    if (ec != std::errc() || end != words[1].data() + words[1].size()) return false;
    return code >= 200 && code <= 299;
}

// Tries the RFC 2822 form first, then RFC 3339. Text that fits neither gives no value, not an
// error.
std::optional<std::int64_t> parse_modified(std::string_view text) {
    text = unicode::trim(text);
    if (text.empty()) return std::nullopt;
    if (auto t = parse_rfc2822(text)) return to_unix_millis(*t);
    if (auto t = parse_rfc3339(text)) return to_unix_millis(*t);
    return std::nullopt;
}

// The whole trimmed text must be digits that fit 64 bits. "0" is a real size, unlike an empty or
// malformed text, which gives none.
std::optional<std::uint64_t> parse_length(std::string_view text) {
    text = unicode::trim(text);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

Result<std::vector<DavEntry>> parse_propfind(std::string_view body) {
    enum class PropStatus { NotSeen, Successful, Unsuccessful };
    std::vector<DavEntry> result;
    std::optional<DavEntry> current;
    bool in_prop = false;
    PropStatus status = PropStatus::NotSeen;
    std::optional<std::int64_t> pending_modified;
    std::optional<std::uint64_t> pending_size;
    std::string text;

    net::XmlReader reader(body);
    while (true) {
        auto event = reader.next();
        // Entries read so far are dropped with the error, so a caller never takes a broken reply
        // for a complete listing.
        if (!event) return fail(ErrorKind::Sync, "Bad XML in the server's reply: " + event.error());
        using Type = net::XmlEvent::Type;
        if (event->type == Type::Eof) break;
        if (event->type == Type::Text) {
            text = std::move(event->text);
            // Skips the clearing at the end of the loop, so the text is still there when the
            // closing tag arrives.
            continue;
        }
        // The namespace prefix is the server's choice, so "D:href" and "d:href" must both match
        // "href".
        std::string_view local = net::xml_local_name(event->name);
        if (event->type == Type::Start) {
            if (local == "response") {
                current = DavEntry{};
            } else if (local == "prop") {
                in_prop = true;
            } else if (local == "propstat") {
                status = PropStatus::NotSeen;
            } else if (local == "collection" && current) {
                current->is_collection = true;
            }
        } else if (event->type == Type::Empty) {
            if (local == "collection" && current) current->is_collection = true;
        } else if (local == "href") {
            // The first href that yields a name wins; later ones in the same response do not
            // replace it.
            if (current && current->name.empty()) current->name = name_of_href(text);
        } else if (local == "prop") {
            in_prop = false;
        } else if (local == "status") {
            status =
                status_line_successful(text) ? PropStatus::Successful : PropStatus::Unsuccessful;
        } else if (local == "getlastmodified") {
            if (in_prop) pending_modified = parse_modified(text);
        } else if (local == "getcontentlength") {
            if (in_prop) pending_size = parse_length(text);
        } else if (local == "propstat") {
            // A propstat without a status counts as successful. One with, say, "HTTP/1.1 404 Not
            // Found" has its values thrown away.
            if (status != PropStatus::Unsuccessful && current) {
                // Only a value that was read is copied, so a second propstat without a date leaves
                // the first one's in place.
                if (pending_modified) current->modified_ms = pending_modified;
                if (pending_size) current->size = pending_size;
            }
            // Without this reset, values or a status from one propstat could leak into the next.
            status = PropStatus::NotSeen;
            pending_modified.reset();
            pending_size.reset();
        } else if (local == "response") {
            // An entry joins the list only at its closing tag; the test covers an end tag with no
            // entry open.
            if (current) result.push_back(std::move(*current));
            current.reset();
        }
        // Text belongs to the tag right after it, so whitespace between elements is not carried
        // into a later value.
        text.clear();
    }
    return result;
}

}  // namespace korvane::sync
