/*
 * Replaces the secrets, web and e-mail addresses, vault paths and note names it recognises in a
 * log line with marks such as <redacted>. redact_log_line runs the passes in a fixed order, each
 * over the output of the one before, so later passes have to cope with earlier marks: redact_urls
 * steps over <redacted>, and mask_note_path looks for <vault>. Offsets count bytes, and a pass
 * that searches a lower-cased copy uses its offsets on the original, so the two must stay equally
 * long.
 */
#include "diagnostics/redact.hpp"

#include <algorithm>

#include "base/fs/names.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "diagnostics/text_scan.hpp"

namespace korvane {

namespace {

namespace fs = std::filesystem;
using namespace diagnostics_scan;

constexpr std::string_view kRedacted = "<redacted>";

// The character that ends right before `i`, never reaching back past `floor`.
Decoded decode_before(std::string_view s, std::size_t floor, std::size_t i) {
    // Cutting the window at floor keeps decode_prev out of text already handled. Callers ensure
    // that i is greater than floor, so there is a character to decode.
    const std::string_view window = s.substr(floor, i - floor);
    std::size_t pos = window.size();
    const char32_t cp = decode_prev(window, pos);
    return {cp, window.size() - pos};
}

using unicode::is_alphanumeric;
using unicode::is_white_space;

using unicode::is_alphanumeric;

bool is_one_of(char32_t c, std::string_view ascii) {
    // Without the range check the cast would confuse characters: U+0122 would shrink to 0x22, the
    // double quote.
    return c < 0x80 && ascii.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_trailing_punct(char c) {
    return std::string_view(".:!?*}").find(c) != std::string_view::npos;
}

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

bool ends_secret(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"',;");
}

// Web address bodies and e-mail domains end at the same characters.
bool ends_address(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"'(),;<>[]");
}

bool ends_email_local(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"'(),:;<=>[]");
}

bool splits_token(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"'(),;[]");
}

std::size_t trim_trailing_punct(std::string_view s, std::size_t start, std::size_t end) {
    while (end > start && is_trailing_punct(s[end - 1])) --end;
    return end;
}

std::string redact_urls(std::string_view text) {
    const std::string lower = ascii_lower(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view scheme;
        const std::string_view rest = std::string_view(lower).substr(i);
        if (rest.starts_with("https://"))
            scheme = "https://";
        else if (rest.starts_with("http://"))
            scheme = "http://";
        if (scheme.empty()) {
            out += text[i++];
            continue;
        }
        const std::size_t body = i + scheme.size();
        // What the secrets pass hid (the user info, a keyed value) does not end the address:
        // its host and path can name a private server or document.
        std::size_t end = body;
        for (;;) {
            end = find_stop(text, end, ends_address);
            if (!text.substr(end).starts_with(kRedacted)) break;
            end += kRedacted.size();
        }
        // Closing punctuation is taken to belong to the sentence, so it is written back after the
        // mark.
        const std::size_t kept = trim_trailing_punct(text, body, end);
        // The scheme is written from the constant, so an upper-case one comes out in lower case.
        out += scheme;
        out += "<url>";
        out.append(text.substr(kept, end - kept));
        i = end;
    }
    return out;
}

std::string redact_emails(std::string_view text) {
    std::string out;
    std::size_t handled = 0;
    std::size_t at;
    while ((at = text.find('@', handled)) != std::string_view::npos) {
        // The local part grows backwards one character at a time, but not past handled, whose text
        // is already in out.
        std::size_t local = at;
        while (local > handled) {
            const Decoded d = decode_before(text, handled, local);
            if (ends_email_local(d.cp)) break;
            local -= d.len;
        }
        const std::size_t end = find_stop(text, at + 1, ends_address);
        const std::size_t kept = trim_trailing_punct(text, at + 1, end);
        const std::string_view domain = text.substr(at + 1, kept - at - 1);
        if (local < at && !domain.empty() && domain.find('.') != std::string_view::npos &&
            domain.front() != '.' && domain.find('@') == std::string_view::npos) {
            out.append(text.substr(handled, local - handled));
            out += "<email>";
            out.append(text.substr(kept, end - kept));
            handled = end;
        } else {
            out.append(text.substr(handled, at + 1 - handled));
            handled = at + 1;
        }
    }
    out.append(text.substr(handled));
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    std::size_t hit;
    while ((hit = text.find(from, start)) != std::string_view::npos) {
        out.append(text.substr(start, hit - start));
        out += to;
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string redact_vault(std::string_view text, const fs::path& root) {
    std::string base = root.string();
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    // A root made only of separators leaves nothing to search for, so the text stays unchanged.
    if (base.empty()) return std::string(text);
    std::string forward = base;
    std::string backward = base;
    std::ranges::replace(forward, '\\', '/');
    std::ranges::replace(backward, '/', '\\');
    // A line may spell the root with either separator, so both forms are replaced.
    return redact_vault_path(redact_vault_path(text, forward), backward);
}

bool ends_note_name(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    if (std::string_view("\"'()/<=>[\\]").find(c) != std::string_view::npos) return true;
    // A colon ends the name only before a space; elsewhere it counts as part of the name.
    return c == ':' && pos + 1 < text.size() && text[pos + 1] == ' ';
}

// Works backwards from each ".md", since a note name may contain spaces and has no clear start. In
// "error: My Plan.md missing" the scan stops after the colon, skips the space and gives "error:
// <note> missing". Without a delimiter it runs back to the start of the line or the previous note,
// taking ordinary words with it.
std::string redact_note_names(std::string_view text) {
    const std::string lower = ascii_lower(text);
    std::string out;
    std::size_t copied = 0;  // end of the previous replacement
    std::size_t pos = 0;
    std::size_t hit;
    while ((hit = lower.find(".md", pos)) != std::string::npos) {
        const std::size_t after = hit + 3;
        pos = after;
        if (hit == 0) continue;
        if (after < text.size()) {
            const char32_t next = decode_at(text, after).cp;
            // The extension must end here: a.mdx and a.md_old are passed over.
            if (is_alphanumeric(next) || next == U'_' || next == U'-') continue;
        }
        if (is_white_space(decode_before(text, 0, hit).cp)) continue;
        std::size_t name = hit;
        while (name > copied && !ends_note_name(text, name - 1)) --name;
        name = skip_ws(text.substr(0, hit), name);
        // No name stands before the extension, as in "/.md".
        if (name == hit) continue;
        out.append(text.substr(copied, name - copied));
        out += "<note>";
        copied = after;
    }
    out.append(text.substr(copied));
    return out;
}

// Tokens and the characters between them are copied in turn, so spacing and quotes survive.
std::string mask_path_tokens(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = find_stop(text, i, splits_token);
        if (end > i) out += mask_note_path(text.substr(i, end - i));
        if (end == text.size()) break;
        const std::size_t len = decode_at(text, end).len;
        out.append(text.substr(end, len));
        i = end + len;
    }
    return out;
}

}  // namespace

void redact_range(std::string& text, std::size_t start, std::size_t end) {
    text.replace(start, end - start, kRedacted);
}

std::string redact_secrets(std::string_view input) {
    std::string text(input);
    std::string lower = ascii_lower(text);
    // Both copies change together, which keeps offsets found in lower valid in text.
    auto redact_both = [&](std::size_t start, std::size_t end) {
        redact_range(text, start, end);
        redact_range(lower, start, end);
    };

    constexpr std::string_view kBearer = "bearer ";
    std::size_t pos = 0;
    std::size_t hit;
    // This runs before the keys: in "token: Bearer abc" the key's value ends at the space after
    // Bearer, so the key loop alone would leave abc in place.
    while ((hit = lower.find(kBearer, pos)) != std::string::npos) {
        const std::size_t start = hit + kBearer.size();
        redact_both(start, find_stop(text, start, ends_secret));
        // Resuming after the mark guarantees progress, even where no value followed and the mark
        // was merely inserted.
        pos = start + kRedacted.size();
    }

    constexpr std::string_view kKeys[] = {"password",    "secret",       "token",
                                          "sk_recovery", "access_token", "refresh_token"};
    // Keys also match inside longer words: token hits access_token, whose own turn then replaces
    // <redacted> with the same mark.
    for (const std::string_view key : kKeys) {
        pos = 0;
        while ((hit = lower.find(key, pos)) != std::string::npos) {
            // Quotes around the key or the value (as in JSON) must not shield the value.
            std::size_t value = hit + key.size();
            if (value < text.size() && is_quote(text[value])) ++value;
            // The separator is optional, so in "token expired" the word after the key is replaced
            // as well.
            value = skip_ws(text, value);
            if (value < text.size() && (text[value] == '=' || text[value] == ':'))
                value = skip_ws(text, value + 1);
            if (value < text.size() && is_quote(text[value])) ++value;
            // An ampersand ends a keyed value too, so "token=abc&page=2" keeps its second
            // parameter.
            const std::size_t end =
                find_stop(text, value, [](char32_t c) { return ends_secret(c) || c == U'&'; });
            if (end > value) {
                redact_both(value, end);
                pos = value + kRedacted.size();
            } else {
                pos = hit + key.size();
            }
        }
    }

    // user:password@ in the first address of the line.
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        // The part before the @ is replaced only if it holds a colon. From here lower is no longer
        // read, so only text is edited.
        const std::size_t at = text.find('@', scheme + 3);
        if (at != std::string::npos &&
            std::string_view(text).substr(scheme + 3, at - scheme - 3).find(':') !=
                std::string_view::npos)
            redact_range(text, scheme + 3, at);
    }
    return text;
}

std::string redact_vault_path(std::string_view text, std::string_view form) {
    if (form.empty()) return std::string(text);
    return replace_all(text, form, "<vault>");
}

// A token that has_note_extension accepts loses only its last part, keeping its folders. Any other
// token under the vault mark loses everything after the separator: <vault>/img/a becomes
// <vault>/<note>.
std::string mask_note_path(std::string_view token) {
    if (token.size() > 3 && has_note_extension(token)) {
        const std::size_t sep = token.find_last_of("/\\");
        if (sep == std::string_view::npos) return "<note>";
        return std::string(token.substr(0, sep + 1)) + "<note>";
    }
    // The mark <vault> is 7 bytes long, so token[7] is the separator after it; a bare mark stays
    // as it is.
    if (token.size() > 7 && token.starts_with("<vault>") && (token[7] == '/' || token[7] == '\\'))
        return std::string("<vault>") + token[7] + "<note>";
    return std::string(token);
}

std::string redact_log_line(std::string_view line,
                            const std::optional<std::filesystem::path>& vault_root) {
    std::string text = redact_secrets(line);
    text = redact_urls(text);
    text = redact_emails(text);
    // The root can be matched only while its text is intact, so it goes before the note names.
    // mask_path_tokens comes last because it relies on the <vault> mark.
    if (vault_root) text = redact_vault(text, *vault_root);
    text = redact_note_names(text);
    return mask_path_tokens(text);
}

}  // namespace korvane
