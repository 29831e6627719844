/*
 * Exercises the path from raw image bytes to a saved attachment: detecting the type, cleaning the
 * name, saving under a dated folder, importing from disk and encoding as a data URL. The vaults
 * are temporary folders and the dated saves use a manual clock, so the expected paths can be
 * computed. Saving takes the type from the bytes, while the data URL takes it from the extension,
 * which is why some files here hold plain text.
 */
#include "notes/attachments.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "notes/paths.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::TempFolder;
using testing::write_file;

// The explicit length keeps the four trailing zero bytes. At 12 bytes this is also the shortest
// payload that a save accepts, since 11 bytes are refused further down.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12);

// Fills a short signature with zero bytes up to 16, so that a case tests the signature and not the
// length. Longer input passes through unchanged because of the max.
std::string pad(std::string head) {
    head.resize(std::max<std::size_t>(head.size(), 16), '\0');
    return head;
}

TEST(Attachments, TypeComesFromTheFirstBytes) {
    // The literals are split after \x1c because the f of ftyp is a hex digit and would be read as
    // part of the escape. For these container formats the four bytes after ftyp decide: mif1
    // counts as heic, isom as no image. In the same way RIFF needs WEBP at offset 8.
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {kPng, "png"},
        {pad("\xFF\xD8\xFF\xE0"), "jpg"},
        {pad("GIF87a"), "gif"},
        {pad("GIF89a"), "gif"},
        {pad("RIFF\1\2\3\4WEBP"), "webp"},
        {pad(std::string("\0\0\0\x1c"
                         "ftypavif",
                         12)),
         "avif"},
        {pad(std::string("\0\0\0\x1c"
                         "ftypavis",
                         12)),
         "avif"},
        {pad(std::string("\0\0\0\x1c"
                         "ftypheic",
                         12)),
         "heic"},
        {pad(std::string("\0\0\0\x1c"
                         "ftypmif1",
                         12)),
         "heic"},
        {pad(std::string("\0\0\0\x1c"
                         "ftypisom",
                         12)),
         std::nullopt},
        {pad("RIFF\1\2\3\4WAVE"), std::nullopt},
        {pad("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt},
        {pad("GIF90a"), std::nullopt},
    };
    for (const auto& [bytes, type] : cases) EXPECT_EQ(detect_image_type(bytes), type) << bytes;
}

TEST(Attachments, StemsAndHeaderNames) {
    // Slash, backslash and colon each cut off what stands before them, then the last extension
    // goes: "a.b.c.jpg" becomes "a.b.c" and, without its dots, "abc". Underscore, hyphen and
    // non-ASCII letters and digits stay. The stem is cut at 50 characters, and "image" stands in
    // when nothing is left.
    const std::vector<std::pair<std::string, std::string>> stems = {
        {"My Photo (1).png", "MyPhoto1"},
        {"!!!.png", "image"},
        {"", "image"},
        {"a.b.c.jpg", "abc"},
        {".bashrc", "bashrc"},
        {"dir/sub\\x y.png", "xy"},
        {"C:shot.png", "shot"},
        {"Ünïcödé_名前-٣.gif", "Ünïcödé_名前-٣"},
        {std::string(60, 'a') + ".png", std::string(50, 'a')},
        {"..", "image"},
    };
    for (const auto& [name, stem] : stems) EXPECT_EQ(attachment_stem(name), stem) << name;

    // Only percent escapes are decoded, so a plus sign stays, and malformed ones such as %zz are
    // kept as typed. Bytes that are not UTF-8 turn into U+FFFD. A missing header or a newline
    // gives the default name, but an empty header stays empty.
    const std::vector<std::pair<std::optional<std::string>, std::string>> headers = {
        {std::nullopt, "image.png"},
        {"a%20b.png", "a b.png"},
        {"100%25.png", "100%.png"},
        {"50%.png", "50%.png"},
        {"%zz%4", "%zz%4"},
        {"a+b", "a+b"},
        {"", ""},
        {"caf%C3%A9", "café"},
        {"bad%FF", "bad\xEF\xBF\xBD"},
        {"new\nline", "image.png"},
        {"tab\tok", "tab\tok"},
    };
    for (const auto& [header, name] : headers)
        EXPECT_EQ(attachment_name_from_header(header), name) << header.value_or("<none>");
}

TEST(Attachments, SavingNamesDeduplicatesAndCaps) {
    TempFolder vault;
    vault_case_insensitive = false;
    ManualClock clock(Timestamp{std::chrono::seconds(1741305600)});  // 2025-03-07 UTC
    // The folder is expected in local time, through the same conversion as the clock value, so the
    // test does not depend on the time zone of the machine.
    const CivilTime local = local_civil(clock.now());
    const std::string folder = fmt::format("attachments/{:04}/{:02}/", local.year, local.month);

    // The name says jpg but the bytes are PNG, so the saved file ends in .png. Eight characters of
    // digest follow the stem.
    const auto first = save_image_attachment(vault.path(), "photo.jpg", kPng, clock);
    ASSERT_TRUE(first) << first.error().detail;
    EXPECT_TRUE(first->starts_with(folder + "photo-"));
    EXPECT_TRUE(first->ends_with(".png"));
    EXPECT_EQ(first->size(), folder.size() + std::string("photo-12345678.png").size());
    // The same bytes under the same name give back the existing path instead of a second copy.
    EXPECT_EQ(*save_image_attachment(vault.path(), "photo.jpg", kPng, clock), *first);

    // Same stem and digest, other bytes already there: the next counter.
    const std::string other = kPng + "x";
    testing::write_file(vault / (first->substr(0, first->size() - 4) + "-1.png"), "occupied");
    // Moving the real image away and putting other bytes in its place makes the plain name taken
    // by foreign content. With "-1" occupied as well, the save has to go on to "-2".
    fs::rename(vault / *first, vault / (*first + ".keep"));
    write_file(vault / *first, "different bytes");
    const auto second = save_image_attachment(vault.path(), "photo.jpg", kPng, clock);
    EXPECT_EQ(*second, first->substr(0, first->size() - 4) + "-2.png");
    EXPECT_EQ(testing::read_file(vault / *second), kPng);

    // Reads the error without checking for success, so it may be called only with payloads that
    // must be refused.
    const auto err = [&](std::string_view bytes) {
        return save_image_attachment(vault.path(), "x.png", bytes, clock).error();
    };
    EXPECT_EQ(err(kPng.substr(0, 11)).detail, "Invalid image: payload too small");
    // At 21 bytes this is past the minimum length, so the refusal comes from the type check.
    EXPECT_EQ(err("<svg></svg>  <!-- -->").detail, "Unsupported or non-image file type");
    std::string big = kPng;
    // Growing the PNG keeps its signature, so size alone decides: exactly the limit is saved, one
    // byte more is refused.
    big.resize(kAttachmentMaxBytes, 'x');
    EXPECT_TRUE(save_image_attachment(vault.path(), "big", big, clock));
    big += 'x';
    EXPECT_EQ(err(big).kind, ErrorKind::TooLarge);
    EXPECT_EQ(err(big).detail, "Image attachment exceeds 25 MB limit");
}

TEST(Attachments, AttachmentsFolderThatLeadsOutOfTheVaultIsRefused) {
    ManualClock clock(Timestamp{std::chrono::seconds(1741305600)});
    for (const bool month_link : {false, true}) {
        TempFolder vault;
        TempFolder elsewhere;
        const CivilTime local = local_civil(clock.now());
        if (month_link) {
            // The link may sit deeper: the year's folder holding a link for the month.
            fs::create_directories(vault / fmt::format("attachments/{:04}", local.year));
            fs::create_directory_symlink(
                elsewhere.path(),
                vault / fmt::format("attachments/{:04}/{:02}", local.year, local.month));
        } else {
            fs::create_directory_symlink(elsewhere.path(), vault / "attachments");
        }
        // The refusal must come before any write, so the folder behind the link has to be still
        // empty afterwards.
        const auto saved = save_image_attachment(vault.path(), "photo.png", kPng, clock);
        ASSERT_FALSE(saved) << *saved;
        EXPECT_EQ(saved.error().kind, ErrorKind::OutsideVault);
        EXPECT_EQ(saved.error().detail, "Path resolves outside the vault");
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

TEST(Attachments, ImportAndDataUrls) {
    TempFolder vault;
    TempFolder elsewhere;
    vault_case_insensitive = false;
    write_file(elsewhere / "pic.gif", pad("GIF89a"));
    const auto imported = import_image_attachment(vault.path(), elsewhere / "pic.gif");
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->ends_with(".gif"));
    EXPECT_EQ(import_image_attachment(vault.path(), elsewhere.path()).error().detail,
              "Not a file: " + elsewhere.path().native());
    {
        // Seeking past the end and writing one byte gives a file of 30 MiB plus one byte without
        // writing the content. The inner scope closes the stream, so the size is on disk before
        // the import looks at it.
        std::ofstream huge(elsewhere / "huge.png", std::ios::binary);
        huge.seekp(30 * 1024 * 1024);
        huge.put('x');
    }
    EXPECT_EQ(import_image_attachment(vault.path(), elsewhere / "huge.png").error().kind,
              ErrorKind::TooLarge);

    // The content does not matter here: "abc" in a file without an extension is still labelled
    // image/png, and only an extension that is not an image one is refused.
    write_file(vault / "noext", "abc");
    write_file(vault / "x.png", "text");
    write_file(vault / "a.md", "# note");
    EXPECT_EQ(*attachment_to_data_url(vault.path(), "noext"), "data:image/png;base64,YWJj");
    EXPECT_EQ(*attachment_to_data_url(vault.path(), "x.png"), "data:image/png;base64,dGV4dA==");
    EXPECT_EQ(attachment_to_data_url(vault.path(), "a.md").error().detail,
              "Unsupported or non-image extension: md");
    EXPECT_EQ(attachment_to_data_url(vault.path(), "none.png").error().detail,
              "Attachment not found: none.png");
}

}  // namespace
}  // namespace korvane::notes
