/*
 * Turns a typed WebDAV address into one canonical form, decides whether it may be used, and words
 * the errors shown for it. check_webdav_address drives the checks: user information first, then
 * the scheme and the plain HTTP rule, then the finer format rules. Several steps need the address
 * as typed, because normalising drops the user information, the query and the fragment. The
 * remaining public functions prepare text for messages, hiding parts of the address before it is
 * shown. There is no shared state; each function works from its arguments alone.
 */
#include "sync/providers/webdav/address.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/text/unicode.hpp"

namespace korvane::sync {
namespace {

// Touches only A to Z, so the result does not depend on the locale and the bytes of UTF-8 letters
// pass through unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool is_dotted_ipv4_loopback(std::string_view host) {
    std::array<unsigned, 4> parts{};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The last part has no dot after it and runs to the end of the host. With "127.0.0.1.5" it
        // would be "1.5", which from_chars does not read to its end, so a fifth part is refused.
        std::size_t dot = i < 3 ? host.find('.', start) : host.size();
        if (dot == std::string_view::npos) return false;
        std::string_view num = host.substr(start, dot - start);
        if (num.empty() || num.size() > 3) return false;
        auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), parts[i]);
        if (ec != std::errc() || end != num.data() + num.size() || parts[i] > 255) return false;
        start = dot + 1;
    }
    return parts[0] == 127;
}

// Whether an IPv6 literal (without brackets) is the loopback address ::1, in any spelling.
bool is_ipv6_loopback(std::string_view host) {
    if (host.find(':') == std::string_view::npos) return false;
    std::array<std::uint16_t, 8> groups{};
    std::size_t gap = host.find("::");
    // Reads colon-separated hexadecimal groups into `out` and fails on an empty or malformed one.
    // A wholly empty part is fine, as it is what stands before the gap in "::1".
    auto parse = [](std::string_view part, std::vector<std::uint16_t>& out) {
        if (part.empty()) return true;
        std::size_t start = 0;
        while (true) {
            std::size_t colon = part.find(':', start);
            std::string_view g = part.substr(
                start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
            unsigned v = 0;
            if (g.empty() || g.size() > 4) return false;
            auto [end, ec] = std::from_chars(g.data(), g.data() + g.size(), v, 16);
            if (ec != std::errc() || end != g.data() + g.size()) return false;
            out.push_back(static_cast<std::uint16_t>(v));
            if (colon == std::string_view::npos) return true;
            start = colon + 1;
        }
    };
    std::vector<std::uint16_t> head, tail;
    if (gap == std::string_view::npos) {
        if (!parse(host, head) || head.size() != 8) return false;
    } else {
        // Searching from one character past the gap finds a second "::" and also the overlapping
        // one in ":::".
        if (host.find("::", gap + 1) != std::string_view::npos) return false;
        if (!parse(host.substr(0, gap), head) || !parse(host.substr(gap + 2), tail)) return false;
        // The gap stands for at least one zero group, so at most seven may be written out beside
        // it.
        if (head.size() + tail.size() > 7) return false;
    }
    for (std::size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
    // Groups after the gap are aligned to the end: for "::1" the tail has one group, which lands
    // at 8 - 1 + 0 = 7, and the untouched groups stay zero.
    for (std::size_t i = 0; i < tail.size(); ++i) groups[8 - tail.size() + i] = tail[i];
    for (int i = 0; i < 7; ++i)
        if (groups[i] != 0) return false;
    return groups[7] == 1;
}

std::string host_of(std::string_view normalized) {
    std::string_view rest = normalized.substr(normalized.find("://") + 3);
    // Cut before the search for "@", so that an "@" in the path is not taken for the end of user
    // information.
    rest = rest.substr(0, rest.find_first_of("#/?"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (rest.starts_with('[')) {
        std::size_t close = rest.find(']');
        host = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    return std::string(host);
}

// Looks for the opt-in to plain HTTP in the query. It must be given the typed address, since the
// normalised one has no query left.
bool insecure_switch_present(std::string_view typed) {
    // The fragment is cut first: a switch after "#" never counts.
    typed = typed.substr(0, typed.find('#'));
    std::size_t q = typed.find('?');
    if (q == std::string_view::npos) return false;
    std::string_view query = typed.substr(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string piece = ascii_lower(query.substr(0, amp));
        // Whole pieces are compared, without regard to ASCII case, so "allow_insecure_http=10"
        // does not count as the switch.
        if (piece == "allow_insecure_http=1" || piece == "allow_insecure_http=true" ||
            piece == "insecure=true")
            return true;
        if (amp == std::string_view::npos) break;
        // Drops the piece and its "&": for "a=1&insecure=true" four characters go and
        // "insecure=true" is looked at next.
        query.remove_prefix(amp + 1);
    }
    return false;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// "htp:/host" or "https:/host": a scheme written without its two slashes, which would otherwise
// be read as a host name with https:// put in front of it.
bool has_broken_scheme(std::string_view text) {
    if (text.find("://") != std::string_view::npos) return false;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // With a slash, "?" or "#" before it, the colon belongs to a later part of the address, as in
    // "host/a:b".
    if (text.substr(0, colon).find_first_of("/?#") != std::string_view::npos) return false;
    if (!std::ranges::all_of(text.substr(0, colon), is_ascii_letter)) return false;
    // A digit after the colon means a port, so "nas:8080/dav" is a host with its port, while
    // "https:/host" is a broken scheme.
    return colon + 1 >= text.size() || !is_ascii_digit(text[colon + 1]);
}

// Bytes from 0x80 up are let through so that server names written in UTF-8 letters pass.
bool is_host_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '-' || c == '_' ||
           c == '~' || c == '%' || static_cast<unsigned char>(c) >= 0x80;
}

// What keeps a typed address from being a usable one, checked before anything is sent, so the
// user reads what is wrong with it instead of the HTTP client's complaint.
std::optional<std::string> format_problem(std::string_view typed) {
    if (typed.empty()) return "Enter the server address of the WebDAV folder.";
    if (has_broken_scheme(typed))
        return std::string("The server address must start with http:// or https://");
    if (std::ranges::any_of(typed, [](char c) { return c == ' ' || c == '\t'; }))
        return std::string(
            "The server address has a space in it. Write a space in a folder name as %20.");
    if (std::ranges::any_of(typed, [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
                   std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
        }))
        return std::string(
            "The server address holds a character that an address cannot carry (such as < > "
            "\" { } | or \\).");
    // From here on the canonical form is examined: its authority is in lower case and free of user
    // information, which is why the IPv6 check below needs only a to f.
    const std::string normalized = normalize_webdav_url(typed);
    std::string_view authority = std::string_view(normalized).substr(normalized.find("://") + 3);
    authority = authority.substr(0, authority.find('/'));
    std::string_view port;
    std::string_view host = authority;
    // Brackets are handled apart because the colons inside them are not port separators:
    // "[::1]:8443" gives host "::1" and port "8443".
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::string("The server name in the address is not valid.");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return std::string("The server name in the address is not valid.");
        if (!after.empty()) port = after.substr(1);
        if (host.empty() || !std::ranges::all_of(host, [](char c) {
                return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
            }))
            return std::string("The server name in the address is not valid.");
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) port = "-";  // a colon with nothing after it is no port either
    }
    if (host.empty())
        return std::string(
            "The server address has no server name. Write it as https://server/folder.");
    // An IPv6 literal was checked above, by the rules of its own.
    const bool name = !authority.starts_with('[');
    if (name && (!std::ranges::all_of(host, is_host_char) || host.starts_with('.') ||
                 host.starts_with('-')))
        return std::string("The server name in the address is not valid.");
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end pointer test refuses trailing characters such as "80x", and a number too large
        // for `value` shows up in `ec`.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::string("The port in the server address must be a number from 1 to 65535.");
    }
    return std::nullopt;
}

// Searched for in lowered text, so a new marker must be written in lower case or it will not
// match.
constexpr std::array<std::string_view, 6> kCertificateMarkers = {"unknownissuer",
                                                                 "invalid peer certificate",
                                                                 "certificate verify failed",
                                                                 "selfsigned",
                                                                 "certnotvalid",
                                                                 "badcertificate"};

}  // namespace

std::string normalize_webdav_url(std::string_view address) {
    std::string_view trimmed = unicode::trim(address);
    std::string_view text = trimmed;
    std::string scheme = "https";
    std::string_view rest = text;
    if (auto sep = text.find("://"); sep != std::string_view::npos) {
        scheme = ascii_lower(text.substr(0, sep));
        rest = text.substr(sep + 3);
    }
    // Query and fragment go first, so a slash or "@" inside them cannot be mistaken for part of
    // the path or authority.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    while (path.ends_with('/')) path.remove_suffix(1);
    std::string clean_path;
    // Runs of slashes shrink to one, because a slash is added only when the text so far does not
    // end with one.
    for (char c : path)
        if (!(c == '/' && clean_path.ends_with('/'))) clean_path += c;
    return scheme + "://" + ascii_lower(authority) + clean_path;
}

bool url_has_credentials(std::string_view address) {
    std::string_view trimmed = unicode::trim(address);
    std::string_view text = trimmed;
    if (auto sep = text.find("://"); sep != std::string_view::npos) text = text.substr(sep + 3);
    return text.substr(0, text.find_first_of("/?#")).find('@') != std::string_view::npos;
}

std::string redact_url_credentials(std::string_view text) {
    std::size_t sep = text.find("://");
    if (sep == std::string_view::npos) return std::string(text);
    std::string_view scheme = text.substr(0, sep);
    std::string_view rest = text.substr(sep + 3);
    std::size_t slash = rest.find('/');
    std::string authority(rest.substr(0, slash));
    std::string_view tail =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.find('@') != std::string::npos) authority = "[REDACTED]@host";
    std::size_t q = tail.find('?');
    std::string out = std::string(scheme) + "://" + authority + std::string(tail.substr(0, q));
    if (q != std::string_view::npos) out += "?[query redacted]";
    return out;
}

Status check_webdav_address(std::string_view address) {
    // Asked of the typed address and before normalising, which would silently drop the user
    // information.
    if (url_has_credentials(address))
        return fail(ErrorKind::Sync,
                    "WebDAV URL must not contain username or password. Use the username and "
                    "password fields instead.");
    std::string normalized = normalize_webdav_url(address);
    if (normalized.starts_with("http://")) {
        std::string host = host_of(normalized);
        bool loopback = ascii_lower(host) == "localhost" || is_dotted_ipv4_loopback(host) ||
                        is_ipv6_loopback(host);
        if (!loopback && !insecure_switch_present(address))
            return fail(ErrorKind::Sync,
                        "Unencrypted HTTP is refused because it sends passwords in cleartext. Use "
                        "HTTPS or a local loopback server (localhost/127.0.0.1), or append "
                        "?allow_insecure_http=true to opt in.");
    } else if (!normalized.starts_with("https://")) {
        return fail(ErrorKind::Sync, "The server address must start with http:// or https://");
    }
    if (auto problem = format_problem(unicode::trim(address)))
        return fail(ErrorKind::Sync, std::move(*problem));
    return {};
}

CoreError webdav_tls_error_message(std::string_view label, std::string_view url,
                                   const net::HttpError& error) {
    std::string debug = ascii_lower(error.debug());
    bool untrusted = error.untrusted_certificate;
    // The flag alone is enough; the markers also catch certificate failures that are visible only
    // in the error's debug text.
    for (std::string_view marker : kCertificateMarkers)
        untrusted = untrusted || debug.find(marker) != std::string::npos;
    std::string shown = redact_url_credentials(url);
    if (untrusted)
        return CoreError{ErrorKind::Sync,
                         std::string(label) + " " + shown +
                             " failed: the server's security certificate was not accepted. The "
                             "server's certificate is not trusted by this computer. Use a server "
                             "with a publicly trusted HTTPS certificate.",
                         0};
    // Other failures get the general HTTP wording, with the same redacted address in the label.
    return net::http_to_core_error(std::string(label) + " " + shown, error);
}

}  // namespace korvane::sync
