// The front end's files embedded in the executable, and the security policy served with pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/app_context.hpp"

namespace korvane::platform {

struct EmbeddedAsset {
    std::string_view path;  // absolute URL path: "/index.html", "/assets/index-abc.js"
    std::uint32_t offset = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
};

struct EmbeddedAssets {
    std::span<const EmbeddedAsset> entries;           // sorted by path
    std::span<const std::string_view> script_hashes;  // "'sha256-...'" for every script
    const unsigned char* blob = nullptr;
};

// Generated from web/dist at build time.
EmbeddedAssets embedded_assets();

// `body` views bytes kept for the life of the process, so an answer can be sent from them
// without a copy.
struct ServedAsset {
    std::string_view body;
    std::string mime;
    std::optional<std::string> csp;  // for HTML documents
};

// The file for a request path ("/" is "/index.html"; a query or fragment is ignored); nothing
// when there is no such file. It is decompressed on its first request only.
std::optional<ServedAsset> serve_asset(const AppContext& context, std::string_view url_path);

// The same file as its build-time brotli bytes (`body` views the embedded blob), for a client
// that accepts that encoding: nothing is compressed or decoded per request.
std::optional<ServedAsset> serve_compressed_asset(const AppContext& context,
                                                  std::string_view url_path);

// The policy sent with HTML documents: the configured text with the scripts' hashes added to
// `script-src`.
std::string content_security_policy(const AppContext& context, const EmbeddedAssets& assets);

std::string_view mime_type_for(std::string_view path);

}  // namespace korvane::platform
