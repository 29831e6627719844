/*
 * Answers page requests from brotli data embedded in the executable. A request path is first
 * cleaned and looked up in the sorted entry table; the body then comes either from a process-wide
 * cache of decompressed files or straight from the blob. HTML answers also get a security policy
 * extended with the script hashes. The cache is the only mutable state shared between requests,
 * and a mutex guards it.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace korvane::platform {
namespace {

std::optional<std::string> decode(const EmbeddedAssets& assets, const EmbeddedAsset& entry) {
    std::string out(entry.size, '\0');
    size_t size = out.size();
    // `size` goes in as the capacity of `out` and comes back as the number of bytes written, so
    // the check below also rejects data that decodes to fewer bytes than the table promises.
    auto result = BrotliDecoderDecompress(entry.compressed_size, assets.blob + entry.offset, &size,
                                          reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
    return out;
}

// Each file is decompressed once and kept until the process ends: a request then costs neither
// a decompression nor a copy, so clients asking again and again for the largest script cannot
// keep the bridge's workers busy or fill its memory with copies.
std::optional<std::string_view> decoded(const EmbeddedAssets& assets, const EmbeddedAsset& entry) {
    static std::mutex mutex;
    // Entries are never erased and each string sits behind its own pointer, so the views handed
    // out stay valid while the map grows. Removing or replacing an entry would leave earlier
    // answers dangling.
    static std::map<std::size_t, std::unique_ptr<const std::string>> by_offset;
    {
        std::lock_guard lock(mutex);
        if (auto it = by_offset.find(entry.offset); it != by_offset.end()) return *it->second;
    }
    // Decompression runs without the lock so that one large file does not hold up requests for
    // others. Two threads may therefore decode the same file at once; `try_emplace` keeps the
    // first result and both return a view of that one.
    auto body = decode(assets, entry);
    if (!body) return std::nullopt;
    std::lock_guard lock(mutex);
    return *by_offset
                .try_emplace(entry.offset, std::make_unique<const std::string>(std::move(*body)))
                .first->second;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [ext, type] : kTypes)
        if (path.ends_with(ext)) return type;
    return "application/octet-stream";
}

std::string content_security_policy(const AppContext& context, const EmbeddedAssets& assets) {
    std::string policy(context.csp);
    std::string hashes;
    for (auto hash : assets.script_hashes) {
        hashes += ' ';
        hashes += hash;
    }
    // Only `script-src` carries the hashes: the page has no inline style to hash.
    const std::string_view directive = "script-src";
    std::size_t pos = 0;
    while ((pos = policy.find(directive, pos)) != std::string::npos) {
        // A match counts only as a whole directive name: it must start the policy or follow a
        // space or ';', and a space must come after it. This passes over "script-src-elem", for
        // example.
        bool at_start = pos == 0 || policy[pos - 1] == ' ' || policy[pos - 1] == ';';
        if (at_start && policy.compare(pos + directive.size(), 1, " ") == 0) break;
        pos += directive.size();
    }
    if (pos == std::string::npos) return policy;
    std::size_t end = policy.find(';', pos);
    if (end == std::string::npos) end = policy.size();
    // The hashes go in at the end of the directive, each with its own leading space: "script-src
    // 'self'; img-src *" gets them at index 17, just before the ';'.
    policy.insert(end, hashes);
    return policy;
}

namespace {

// Rewrites `url_path` in place, so the callers pick the MIME type and test for ".html" on the
// cleaned path: "/?x=1" becomes "/" and then "/index.html".
const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view& url_path) {
    url_path = url_path.substr(0, url_path.find_first_of("?#"));
    if (url_path.empty() || url_path == "/") url_path = "/index.html";
    auto it = std::lower_bound(
        assets.entries.begin(), assets.entries.end(), url_path,
        [](const EmbeddedAsset& entry, std::string_view path) { return entry.path < path; });
    if (it == assets.entries.end() || it->path != url_path) return nullptr;
    return &*it;
}

}  // namespace

std::optional<ServedAsset> serve_asset(const AppContext& context, std::string_view url_path) {
    const auto assets = embedded_assets();
    const auto* entry = find_asset(assets, url_path);
    if (!entry) return std::nullopt;
    auto body = decoded(assets, *entry);
    if (!body) return std::nullopt;
    ServedAsset served{*body, std::string(mime_type_for(url_path)), std::nullopt};
    if (url_path.ends_with(".html")) served.csp = content_security_policy(context, assets);
    return served;
}

std::optional<ServedAsset> serve_compressed_asset(const AppContext& context,
                                                  std::string_view url_path) {
    const auto assets = embedded_assets();
    const auto* entry = find_asset(assets, url_path);
    if (!entry) return std::nullopt;
    // The MIME type describes the decoded file although the body is still brotli, so whoever sends
    // this answer has to declare the encoding.
    ServedAsset served{std::string_view(reinterpret_cast<const char*>(assets.blob) + entry->offset,
                                        entry->compressed_size),
                       std::string(mime_type_for(url_path)), std::nullopt};
    if (url_path.ends_with(".html")) served.csp = content_security_policy(context, assets);
    return served;
}

}  // namespace korvane::platform
