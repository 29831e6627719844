// Images stored under attachments/{year}/{month} in the vault, typed by their first bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/runtime.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kAttachmentMaxBytes = 26'214'400;  // 25 MiB

// "png", "jpg", "gif", "webp", "avif" or "heic" from the first bytes; nothing otherwise.
std::optional<std::string_view> detect_image_type(std::string_view bytes);

// The cleaned stem of a supplied file name: letters, digits, '-' and '_' of the part before
// the last period, at most 50 of them; "image" when nothing is left.
std::string attachment_stem(std::string_view name);

// The name carried by the `x-filename` header: percent-decoded, then read as UTF-8 with bad
// sequences replaced; "image.png" when the header is missing or not plain text.
std::string attachment_name_from_header(std::optional<std::string_view> header);

// The media type of a file name's extension ("png" without one); nothing when unknown.
std::optional<std::string_view> image_media_type(std::string_view extension);

// The vault-relative path of the stored image. The same bytes under the same name in one month
// land in one file.
Result<std::string> save_image_attachment(const fs::path& root, std::string_view name,
                                          std::string_view bytes, Clock& clock = system_clock());
Result<std::string> import_image_attachment(const fs::path& root, const fs::path& path,
                                            Clock& clock = system_clock());
// "data:{type};base64,{bytes}" for an image inside the vault; the type from the extension.
Result<std::string> attachment_to_data_url(const fs::path& root, std::string_view rel);

}  // namespace korvane::notes
