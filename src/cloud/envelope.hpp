// The sealed form in which the cloud vault stores blobs and the manifest: a version byte, a
// fresh nonce and the XChaCha20-Poly1305 ciphertext with its tag, bound to its place by the
// associated data. The manifest is raw-deflated before sealing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/secret.hpp"
#include "base/error.hpp"

namespace korvane::cloud {

inline constexpr std::size_t kEnvelopeOverhead = 41;
inline constexpr std::size_t kManifestInflateLimit = 134'217'728;  // 128 MiB

Result<std::string> seal_blob_envelope(const Key32& blob_key, std::string_view ad,
                                       std::string_view plaintext);
Result<std::string> open_blob_envelope(const Key32& blob_key, std::string_view ad,
                                       std::string_view envelope);

Result<std::string> seal_manifest_envelope(const Key32& manifest_key, std::string_view vault_id,
                                           std::uint64_t generation, std::string_view json);
// `inflate_limit` is the largest accepted manifest text; only tests lower it.
Result<std::string> open_manifest_envelope(const Key32& manifest_key, std::string_view vault_id,
                                           std::uint64_t generation, std::string_view envelope,
                                           std::size_t inflate_limit = kManifestInflateLimit);

// Raw DEFLATE at level 6 with a 32 KiB window, and its inflation stopping one byte past `limit`.
Result<std::string> deflate_raw(std::string_view data);
// The inflated bytes, or `TooLarge` when they would exceed `limit`.
Result<std::string> inflate_raw(std::string_view data, std::size_t limit);

// The sync engine's content hash: SHA-256 of the raw bytes after one leading byte-order mark.
std::string blob_content_hash(std::string_view bytes);

}  // namespace korvane::cloud
