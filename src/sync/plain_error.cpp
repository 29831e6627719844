/*
 * Replaces the raw text of a failed sync operation with a sentence for the user. plain_sync_error
 * lowers the detail's case once and the helpers match phrases in that copy, so the phrases they
 * look for must be lower case. The first condition that holds picks the helper: precondition,
 * disk, transport, HTTP status, parser, then a bare address. A helper that finds no sentence
 * leaves the error as it came. disk_sentence also looks at the file system as it is now, so the
 * same text can give different sentences.
 */
#include "sync/plain_error.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <regex>
#include <string>
#include <string_view>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;

bool has_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view n : needles)
        if (text.find(n) != std::string_view::npos) return true;
    return false;
}

// How the location is named inside a sentence; the web translates these few phrases.
std::string where_of(const SyncTarget* target) {
    if (target == nullptr) return "the sync location";
    // A target type added to the variant without a line here still compiles and is named Korvane
    // Cloud.
    return std::visit(
        [](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, LocalFolderTarget>) return "the sync folder";
            if constexpr (std::is_same_v<T, WebdavTarget>) return "the WebDAV server";
            if constexpr (std::is_same_v<T, GoogleDriveTarget>) return "Google Drive";
            if constexpr (std::is_same_v<T, DropboxTarget>) return "Dropbox";
            return "Korvane Cloud";
        },
        *target);
}

// A SyncStatus error's own non-zero status wins over the text. Otherwise "returned 404 not found"
// or "status (404)" gives 404, while "returned 4040" gives nothing, because \b wants the number to
// end after three digits.
std::optional<std::uint16_t> status_in(const CoreError& error, std::string_view text) {
    if (error.kind == ErrorKind::SyncStatus && error.status != 0) return error.status;
    static const std::regex returned(R"((?:returned|status|http) \(?([1-5][0-9][0-9])\b)");
    std::match_results<std::string_view::const_iterator> m;
    if (std::regex_search(text.begin(), text.end(), m, returned))
        return static_cast<std::uint16_t>(std::stoi(m[1].str()));
    return std::nullopt;
}

// A request's address, as the HTTP client and the providers put it in their texts ("http://"
// alone, as in the address rules' own sentence, is none).
bool has_address(std::string_view text) {
    // The scheme is matched in lower case only, so callers pass the lowered text.
    static const std::regex address(R"([a-z][a-z0-9+.-]*://[^\s/])");
    return std::regex_search(text.begin(), text.end(), address);
}

// Splits network failures from disk failures: an Io error with none of these phrases goes to
// disk_sentence. transport_sentence is reached only through this list, so a phrase tested there
// works only if the text also holds one from here; "ssl certificate problem" gets in by "ssl".
bool is_transport_text(std::string_view text) {
    return has_any(text, {"timeout was reached",
                          "operation too slow",
                          "timed out",
                          "transferred a partial file",
                          "failure when receiving data",
                          "server returned nothing",
                          "recv failure",
                          "connection reset",
                          "couldn't connect",
                          "could not connect",
                          "connection refused",
                          "couldn't resolve",
                          "could not resolve",
                          "url using bad/illegal format",
                          "ssl",
                          "send failure",
                          "failed sending data",
                          "error sending request",
                          "error decoding response body",
                          "http2",
                          "weird server reply"});
}

// For these texts plain_sync_error speaks of a damaged list when the text names the manifest or
// the target is null, and of an unreadable answer otherwise.
bool is_parser_text(std::string_view text) {
    static const std::regex at_line(R"(at line [0-9]+ column [0-9]+)");
    return std::regex_search(text.begin(), text.end(), at_line) ||
           has_any(text, {"invalid utf-8 sequence", "recursion limit exceeded", "eof while parsing",
                          "expected value", "trailing characters",
                          "invalid type:", "missing field `", "unknown variant `"});
}

// The first match wins, and a text that fits no test ends as a connection that broke off.
// "couldn't resolve host" is told as a wrong server name for WebDAV only; other targets fall
// through to the could-not-connect sentence.
std::string transport_sentence(std::string_view text, const std::string& where, bool webdav) {
    if (has_any(text, {"certificate", "unknownissuer", "selfsigned"}))
        return "The server's security certificate was not accepted. The server's certificate is "
               "not trusted by this computer. Use a server with a publicly trusted HTTPS "
               "certificate.";
    if (has_any(text, {"url using bad/illegal format"}))
        return "The server address is not valid. Check it in Settings → Sync.";
    if (webdav && has_any(text, {"couldn't resolve", "could not resolve"}))
        return "The server name in the address could not be found. Check the address.";
    if (has_any(text, {"timeout was reached", "operation too slow", "timed out"}))
        return "No answer came from " + where +
               " in time. Check the connection; sync will try again.";
    if (has_any(text, {"couldn't connect", "could not connect", "connection refused",
                       "couldn't resolve", "could not resolve"}))
        return "Korvane could not connect to " + where +
               ". Check the address and the internet connection.";
    if (has_any(text, {"error decoding response body"}))
        return "An answer from " + where + " was too large or could not be read.";
    return "The connection to " + where + " broke off during a transfer. Sync will try again.";
}

std::string status_sentence(std::uint16_t status, const std::string& where) {
    switch (status) {
        case 401:
            return "The username or app password was not accepted by " + where +
                   ". Check them in Settings → Sync.";
        case 403:
            return "This account may not use that folder on " + where + ".";
        case 404:
            return "That folder was not found on the server. Check the address and the folder "
                   "name.";
        case 405:
            return "The address does not point to a WebDAV folder. Check the address.";
        case 409:
            return "A folder above the sync folder does not exist on " + where + ".";
        case 423:
            return "A folder on " + where +
                   " is locked by another device or program. Sync will try again shortly.";
        case 429:
            return "Too many requests were sent to " + where + ". Sync will try again shortly.";
        case 507:
            return "The WebDAV server is out of space. Free up space there, then sync again.";
        default:
            break;
    }
    // Codes with a case of their own never get here: 507 speaks of space, while 503 is told as an
    // error at the server and 418 as a refusal.
    if (status >= 500)
        return "An error was reported by " + where + ". Sync will try again shortly.";
    return "The request was refused by " + where + ".";
}

// Which side of a local pass a disk failure is on, found by looking at both folders now.
std::string disk_sentence(std::string_view text, const SyncTarget* target,
                          const std::optional<fs::path>& vault_root) {
    std::optional<fs::path> folder;
    if (target != nullptr)
        if (const auto* local = std::get_if<LocalFolderTarget>(target))
            folder = fs::path(std::string(unicode::trim(local->path)));
    auto full = [](const fs::path& p) {
        // f_bavail counts the blocks open to ordinary users, so a drive with only root's reserve
        // left is full here. A failed statvfs counts as not full.
        struct statvfs s {};
        return ::statvfs(p.c_str(), &s) == 0 && s.f_bavail == 0;
    };
    // Asked with the effective rights, as the failed write was made.
    auto read_only = [](const fs::path& p) {
        struct statvfs s {};
        if (::statvfs(p.c_str(), &s) == 0 && (s.f_flag & ST_RDONLY) != 0) return true;
        // faccessat fails for a missing path as well as for a forbidden one; the is_directory test
        // before the folder's call keeps a missing folder from being called read-only.
        return ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0;
    };
    if (folder && !folder->empty()) {
        std::error_code ec;
        if (fs::exists(*folder, ec) && !fs::is_directory(*folder, ec))
            return "The sync location is a file, not a folder. Choose a folder in Settings → "
                   "Sync.";
        // The text does not say which drive ran out, so the folder's is measured. If it still has
        // blocks, "no space left" is put down to the vault when its root is given.
        if (has_any(text, {"no space left", "disk quota"}) && full(*folder))
            return "The drive of the sync folder is full. Free up space there, then sync again.";
        if (fs::is_directory(*folder, ec) && read_only(*folder))
            return "The sync folder is read-only, so nothing can be written there. Choose a "
                   "folder this account may write to.";
    }
    if (vault_root) {
        if (has_any(text, {"no space left", "disk quota"}))
            return "The drive of the vault is full. Free up space there, then sync again.";
        if (read_only(*vault_root))
            return "The vault folder is read-only, so synced notes cannot be written there.";
    }
    // Reached with a space error only when no vault root was given, so the sentence names no side.
    if (has_any(text, {"no space left", "disk quota"}))
        return "The drive is full. Free up space, then sync again.";
    if (has_any(text, {"not a directory"}))
        return "A file stands where the sync location needs a folder.";
    if (has_any(text, {"read-only file system", "permission denied"}))
        return "Korvane may not write to " + where_of(target) + " or the vault.";
    // Empty tells plain_sync_error to keep the raw detail.
    return {};
}

}  // namespace

// Example: a Sync error "PUT returned 423 Locked" for a WebDAV target has status 423, no transport
// phrase and the word " returned ", so status_sentence says that a folder on the WebDAV server is
// locked.
CoreError plain_sync_error(CoreError error, const SyncTarget* target,
                           const std::optional<fs::path>& vault_root) {
    const std::string text = ascii_lower(error.detail);
    const std::string where = where_of(target);
    const bool webdav = target != nullptr && std::holds_alternative<WebdavTarget>(*target);
    std::string sentence;
    // A status found here keeps a transport phrase from deciding, since a server that sent a
    // status did answer. The status alone is not enough for status_sentence: the text must also
    // hold an address or " returned ", or the later tests go on.
    const auto status = status_in(error, text);
    if (error.kind == ErrorKind::PreconditionFailed)
        sentence = "Another device wrote to " + where +
                   " at the same time. Sync again to pick up its changes.";
    else if (error.kind == ErrorKind::Io && !is_transport_text(text))
        sentence = disk_sentence(text, target, vault_root);
    else if (is_transport_text(text) && !status)
        sentence = transport_sentence(text, where, webdav);
    else if (status && (has_address(text) || text.find(" returned ") != std::string::npos))
        sentence = status_sentence(*status, where);
    else if (is_parser_text(text))
        sentence = text.find("manifest") != std::string::npos || target == nullptr
                       ? "The list of synced notes at " + where + " is damaged and cannot be read."
                       : "An answer from " + where + " could not be read. Sync will try again.";
    else if (has_address(text))
        sentence = "Syncing with " + where + " failed. Sync will try again.";
    if (sentence.empty() || sentence == error.detail) return error;
    // Logged before the detail is overwritten, while describe_error can still see the raw text.
    spdlog::warn("[sync] {} ({}) shown as: {}", describe_error(error), where, sentence);
    error.detail = std::move(sentence);
    return error;
}

}  // namespace korvane::sync
