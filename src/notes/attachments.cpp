/*
 * Stores images in the vault under names built from a supplied file name and a digest of the
 * content, and reads them back as base64 data URLs. Raw payloads and imported files both end in
 * save_image_attachment, which checks size and type before it touches the disk, so a refused
 * payload leaves no folder behind. Importing and reading back share read_file, whose result may
 * exceed the cap, so the size is checked again after it. A stored file gets its extension from its
 * bytes, while a data URL takes its media type from the extension.
 */
#include "notes/attachments.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "base/digest.hpp"
#include "base/fs/fsutil.hpp"
#include "base/text/ascii.hpp"
#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "notes/paths.hpp"

namespace korvane::notes {
namespace {

// The furthest signature test looks at four bytes from offset 8, so 8 + 4 = 12 bytes let every
// test run in full.
constexpr std::size_t kMinImageBytes = 12;
constexpr std::size_t kMaxStemChars = 50;

std::unexpected<CoreError> too_large() {
    return fail(ErrorKind::TooLarge, "Image attachment exceeds 25 MB limit");
}

// Periods, spaces and slashes fail every test here, so a stem can add neither a path step nor a
// second extension.
bool keeps(char32_t c) {
    if (c == U'-' || c == U'_') return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Eight hex digits carry only 32 bits of the hash, so two images can share a prefix;
// save_image_attachment compares the full bytes before reusing a file.
std::string digest_prefix(std::string_view bytes) {
    return sha256_hex(bytes).substr(0, 8);
}

// Passing the cap is not an error here: the bytes come back at most one 64 KiB buffer over it, and
// the caller recognises the excess by the size.
std::expected<std::string, int> read_capped(int fd, std::uint64_t cap) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal that arrives before any data makes read fail with EINTR; the file is still
            // readable, so the loop tries again.
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A file that grew past its size on record is still refused.
        if (bytes.size() > cap) return bytes;
    }
}

// The month's folder inside the vault, created when missing. It is resolved like any note path
// before and after creating it, so an `attachments` that is a link out of the vault is refused
// and nothing is written through it.
Result<fs::path> month_folder(const fs::path& root, const std::string& rel) {
    const fs::path planned = TRY(resolve_vault_path(root, rel));
    std::error_code ec;
    fs::create_directories(planned, ec);
    if (ec) return fail(io_error(ec));
    const fs::path folder = TRY(resolve_vault_path(root, rel));
    if (!is_directory_following(folder)) return fail(io_error(ENOTDIR));
    return folder;
}

std::expected<std::string, int> read_file(const fs::path& path, std::uint64_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // A failed read has already copied errno into the result, so close cannot overwrite it.
    auto bytes = read_capped(fd, cap);
    ::close(fd);
    return bytes;
}

}  // namespace

// The lambda checks the length before comparing, so input of any size, even empty, is accepted and
// simply matches nothing.
std::optional<std::string_view> detect_image_type(std::string_view b) {
    auto at = [&](std::size_t offset, std::string_view text) {
        return b.size() >= offset + text.size() && b.substr(offset, text.size()) == text;
    };
    if (at(0, "\x89PNG")) return "png";
    if (at(0, "\xFF\xD8\xFF")) return "jpg";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "gif";
    // RIFF also wraps other formats such as WAV, so the tag at offset 8 decides.
    if (at(0, "RIFF") && at(8, "WEBP")) return "webp";
    // In this container the brand follows "ftyp" at offset 8. Only that first brand is looked at,
    // so an MP4 with "isom" there falls through to no type.
    if (at(4, "ftyp")) {
        if (at(8, "avif") || at(8, "avis")) return "avif";
        for (const std::string_view brand :
             {"mif1", "msf1", "heic", "heix", "heim", "heis", "hevc", "hevx"})
            if (at(8, brand)) return "heic";
    }
    return std::nullopt;
}

std::string attachment_stem(std::string_view name) {
    std::string_view file = name;
    if (const std::size_t sep = file.find_last_of("/\\"); sep != std::string_view::npos)
        file = file.substr(sep + 1);
    else if (file.size() >= 2 && file[1] == ':' &&
             ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z')))
        file = file.substr(2);  // "C:photo.png" names photo.png
    if (file.empty() || file == "." || file == "..") return "image";
    // The last period ends the stem unless it comes first: "trip.v2.jpg" gives "trip.v2", later
    // cleaned to "tripv2", while ".png" stays whole and becomes "png".
    const std::size_t dot = file.rfind('.');
    const std::string_view stem =
        dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
    if (!is_valid_utf8(stem)) return "image";

    std::string out;
    // Counts code points, not bytes. At up to four UTF-8 bytes each, 50 of them take at most 200
    // bytes, which leaves room for the digest, counter and extension within the usual 255-byte
    // file name limit.
    std::size_t kept = 0;
    for (const char32_t c : utf8_to_u32_lossy(stem)) {
        if (!keeps(c)) continue;
        append_utf8(out, c);
        if (++kept == kMaxStemChars) break;
    }
    return out.empty() ? "image" : out;
}

// The plain-text check runs on the raw header, so other characters must arrive percent-encoded.
// Decoding comes before attachment_stem, which therefore also strips folders written with an
// encoded slash: "a%2Fb.png" ends as "b".
std::string attachment_name_from_header(std::optional<std::string_view> header) {
    if (!header) return "image.png";
    for (const char c : *header)
        if (!((c >= 32 && c <= 126) || c == '\t')) return "image.png";
    return utf8_lossy(percent_decode_lenient(*header));
}

// Knows more extensions than detect_image_type returns, since files in the vault need not have
// been stored by save_image_attachment.
std::optional<std::string_view> image_media_type(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "png") return "image/png";
    if (lower == "gif") return "image/gif";
    if (lower == "webp") return "image/webp";
    if (lower == "avif") return "image/avif";
    if (lower == "heic" || lower == "heif") return "image/heic";
    if (lower == "svg") return "image/svg+xml";
    if (lower == "bmp") return "image/bmp";
    if (lower == "ico") return "image/x-icon";
    return std::nullopt;
}

Result<std::string> save_image_attachment(const fs::path& root, std::string_view name,
                                          std::string_view bytes, Clock& clock) {
    if (bytes.size() > kAttachmentMaxBytes) return too_large();
    if (bytes.size() < kMinImageBytes)
        return fail(ErrorKind::InvalidName, "Invalid image: payload too small");
    const auto ext = detect_image_type(bytes);
    if (!ext) return fail(ErrorKind::InvalidName, "Unsupported or non-image file type");

    const CivilTime today = local_civil(clock.now());
    const std::string year = fmt::format("{:04}", today.year);
    const std::string month = fmt::format("{:02}", today.month);
    const fs::path folder = TRY(month_folder(root, fmt::format("attachments/{}/{}", year, month)));

    const std::string stem = attachment_stem(name);
    const std::string digest = digest_prefix(bytes);
    // The first try is "photo-1a2b3c4d.png", the next "photo-1a2b3c4d-1.png". The loop ends at a
    // free name, at a file already holding these bytes, or at any error other than AlreadyExists.
    for (std::uint64_t counter = 0;; ++counter) {
        const std::string file = counter == 0
                                     ? fmt::format("{}-{}.{}", stem, digest, *ext)
                                     : fmt::format("{}-{}-{}.{}", stem, digest, counter, *ext);
        const std::string rel = fmt::format("attachments/{}/{}/{}", year, month, file);
        auto written = write_new_file(folder / file, bytes);
        if (written) {
            sync_folder(folder);
            return rel;
        }
        if (written.error().kind != ErrorKind::AlreadyExists) return fail(written.error());
        // A file that cannot be read or differs is left alone, and the next counter is tried.
        auto existing = read_file(folder / file, kAttachmentMaxBytes);
        if (existing && *existing == bytes) return rel;
    }
}

Result<std::string> import_image_attachment(const fs::path& root, const fs::path& path,
                                            Clock& clock) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(io_error(errno));
    // Only regular files: a folder, a device or a pipe is never read.
    if (!S_ISREG(st.st_mode))
        return fail(ErrorKind::NotFound, fmt::format("Not a file: {}", path_display(path)));
    // Refuses a large file before reading it. One that grows afterwards comes back over the cap
    // and is refused by save_image_attachment.
    if (static_cast<std::uint64_t>(st.st_size) > kAttachmentMaxBytes) return too_large();
    auto bytes = read_file(path, kAttachmentMaxBytes);
    if (!bytes) return fail(io_error(bytes.error()));
    const std::string file = path.filename().native();
    const std::string name = !file.empty() && is_valid_utf8(file) ? file : "image.png";
    return save_image_attachment(root, name, *bytes, clock);
}

Result<std::string> attachment_to_data_url(const fs::path& root, std::string_view rel) {
    const fs::path path = TRY(resolve_vault_path(root, rel));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(ErrorKind::NotFound, fmt::format("Attachment not found: {}", rel));

    const std::string file = path.filename().native();
    // Stays "png" when the name has no period, only a leading one, or is not valid UTF-8. A name
    // ending in a period gives an empty extension, which is refused.
    std::string ext = "png";
    if (is_valid_utf8(file))
        if (const std::size_t dot = file.rfind('.'); dot != std::string::npos && dot != 0)
            ext = file.substr(dot + 1);
    ext = ascii_lower(ext);
    const auto type = image_media_type(ext);
    if (!type)
        return fail(ErrorKind::InvalidName,
                    fmt::format("Unsupported or non-image extension: {}", ext));
    if (static_cast<std::uint64_t>(st.st_size) > kAttachmentMaxBytes) return too_large();
    auto bytes = read_file(path, kAttachmentMaxBytes);
    if (!bytes) return fail(io_error(bytes.error()));
    // The file may have grown since stat, and read_file returns the excess instead of failing.
    if (bytes->size() > kAttachmentMaxBytes) return too_large();

    // The encoded length includes the terminating NUL: 12 bytes need 16 characters plus one, so 17
    // are allocated and the resize below leaves 16.
    std::string encoded(sodium_base64_encoded_len(bytes->size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);  // the terminating NUL
    return fmt::format("data:{};base64,{}", *type, encoded);
}

}  // namespace korvane::notes
