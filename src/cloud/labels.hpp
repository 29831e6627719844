// The labels and AEAD prefixes that bind each derived key and sealed value to its use. Stored
// data depends on them byte for byte: changing one locks every device out of existing vaults.
#pragma once

#include <string_view>

namespace korvane::cloud {

inline constexpr std::string_view kAuthKeyLabel = "korvane-auth-v1";
inline constexpr std::string_view kEncKeyLabel = "korvane-enc-v1";
inline constexpr std::string_view kRecoveryLabel = "korvane-recovery-v1";
inline constexpr std::string_view kWrappedKeyPrefix = "korvane-wrapped-sk-v1:";
inline constexpr std::string_view kSelfGrantLabel = "korvane-self-grant-v1";
inline constexpr std::string_view kGrantBindingLabel = "korvane-grant-binding-v1";
inline constexpr std::string_view kBlobKeyLabel = "korvane-blob-key-v1";
inline constexpr std::string_view kManifestKeyLabel = "korvane-manifest-key-v1";
inline constexpr std::string_view kNameKeyLabel = "korvane-name-key-v1";
inline constexpr std::string_view kManifestAdLabel = "korvane-manifest-v1";

}  // namespace korvane::cloud
