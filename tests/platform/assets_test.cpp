/*
 * Covers the files built into the program and the content security policy sent with them. The
 * policy starts as the configured text and gains the hashes of the built-in scripts; serve_asset
 * attaches the result to HTML pages and returns nothing for a path it does not know.
 */
#include "platform/assets.hpp"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

// Compared character for character, so the space after each semicolon counts.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data: blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
    "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

TEST(SecurityPolicy, IsTheConfiguredText) {
    EXPECT_EQ(generated_context().csp, kPolicy);
}

TEST(SecurityPolicy, ScriptHashesGoIntoScriptSrcOnly) {
    // The hashes follow 'self' in script-src, one space before each. style-src and the other
    // directives that also contain 'self' must stay unchanged.
    const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
    EmbeddedAssets assets{{}, hashes, nullptr};
    EXPECT_EQ(content_security_policy(generated_context(), assets),
              "default-src 'self'; img-src 'self' asset: http://asset.localhost data: blob:; "
              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
              "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
              "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
              "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EmbeddedAssets none{{}, {}, nullptr};
    EXPECT_EQ(content_security_policy(generated_context(), none), kPolicy);
}

TEST(EmbeddedAssets, ServesTheIndexWithItsPolicy) {
    auto index = serve_asset(generated_context(), "/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime, "text/html");
    EXPECT_NE(index->body.find("<"), std::string::npos);
    ASSERT_TRUE(index->csp);
    EXPECT_EQ(*index->csp, content_security_policy(generated_context(), embedded_assets()));
    // The query is left out of the lookup, and "/" stands for the index page.
    auto same = serve_asset(generated_context(), "/index.html?token=x");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->body, index->body);

    EXPECT_FALSE(serve_asset(generated_context(), "/missing.js"));
    // Dot segments are not resolved, so this does not turn into "/index.html".
    EXPECT_FALSE(serve_asset(generated_context(), "/../index.html"));
}

TEST(EmbeddedAssets, EveryEntryDecodesAndScriptsAreHashed) {
    auto assets = embedded_assets();
    std::size_t scripts = 0;
    for (const auto& entry : assets.entries) {
        auto served = serve_asset(generated_context(), entry.path);
        ASSERT_TRUE(served) << entry.path;
        // The stored size is that of the body as served, after decoding.
        EXPECT_EQ(served->body.size(), entry.size);
        EXPECT_EQ(served->csp.has_value(), entry.path.ends_with(".html"));
        if (entry.path.ends_with(".js")) ++scripts;
    }
    // One hash for each .js entry; a browser that enforces the policy blocks an inline script
    // without a matching one.
    EXPECT_EQ(assets.script_hashes.size(), scripts);
    for (auto hash : assets.script_hashes) {
        // A SHA-256 digest has 32 bytes, which are 44 characters in base64; "sha256-" adds 7 and
        // the two quotes 2, making 53.
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_TRUE(hash.starts_with("'sha256-"));
    }
}

TEST(EmbeddedAssets, MimeTypes) {
    EXPECT_EQ(mime_type_for("/assets/a-1.js"), "text/javascript");
    EXPECT_EQ(mime_type_for("/assets/a-1.css"), "text/css");
    EXPECT_EQ(mime_type_for("/assets/f.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_for("/favicon.svg"), "image/svg+xml");
    // An ending that is not known falls back to plain bytes.
    EXPECT_EQ(mime_type_for("/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace korvane::platform
