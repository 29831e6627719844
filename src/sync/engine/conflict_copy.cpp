/*
 * Turns the location's version of a note into a separate local note with a name and id of its own.
 * The blob is fetched and checked before the disk is touched, so a bad one leaves no folder or
 * file behind. The name comes from the remote path and the device of the remote revision, the id
 * from the note's id and the text's hash.
 */
#include "sync/engine/conflict_copy.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/digest.hpp"
#include "base/fs/fsutil.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/blobs.hpp"
#include "sync/engine/scan.hpp"
#include "vault/state.hpp"

namespace korvane::sync {

std::string device_for_file_name(std::string_view id) {
    if (id.empty()) return "unknown";
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-'))
            return "unknown";
    return std::string(id);
}

std::string conflict_copy_id(const std::string& id, const Resource& remote) {
    std::string digest = sha256_hex("conflict copy\n" + id + "\n" + remote.hash);
    // Shaped as a version 4 UUID, as every other note id is.
    digest[12] = '4';
    // The low two bits of the digit pick the UUID variant digit: 'e' is 14, 14 & 3 is 2, which
    // gives 'a'.
    digest[16] = "89ab"[std::stoi(digest.substr(16, 1), nullptr, 16) & 3];
    return digest.substr(0, 8) + "-" + digest.substr(8, 4) + "-" + digest.substr(12, 4) + "-" +
           digest.substr(16, 4) + "-" + digest.substr(20, 12);
}

std::string with_note_id(std::string_view bytes, std::string_view id) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // The mark is taken off first, so that front matter stands at the very start of the text being
    // updated.
    const bool bom = bytes.starts_with(kBom);
    const std::string text = update_front_matter(bom ? bytes.substr(kBom.size()) : bytes, "id", id);
    return bom ? std::string(kBom) + text : text;
}

std::string conflict_date(Timestamp today) {
    const CivilTime day = utc_civil(today);
    return fmt::format("{:04}-{:02}-{:02}", day.year, day.month, day.day);
}

Result<std::optional<std::string>> write_conflict_copy_from_blob(
    const SyncProvider& provider, const RetryEnv& env, const std::filesystem::path& root,
    vault::VaultState* tracker, const Resources& remote, const std::string& id, Timestamp today) {
    const auto found = remote.find(id);
    if (found == remote.end())
        return fail(ErrorKind::Sync, "Remote resource " + id + " disappeared during conflict");
    const Resource& r = found->second;
    // A tombstone has no text to copy; the empty result is a success, not a failure.
    if (r.deleted) return std::optional<std::string>{};
    const std::string bytes = TRY(fetch_checked_blob(provider, env, r.hash, r.path));

    const std::string copy =
        conflict_copy_rel(root, r.path, device_for_file_name(r.rev.d), conflict_date(today));
    // The folder part comes from the remote record, so the whole path is checked before any folder
    // is created from it.
    auto target = check_sync_path(root, copy, false);
    if (!target) return fail(ErrorKind::OutsideVault, target.error());
    std::error_code ec;
    std::filesystem::create_directories(target->parent_path(), ec);
    if (ec) return std::unexpected(io_error(ec));

    TRY(notes::create_note_exact(root, copy, with_note_id(bytes, conflict_copy_id(id, r))));
    // Reported only after the note was created, so a failed creation leaves no entry with the
    // tracker.
    if (tracker) vault::note_self_write(*tracker, *target);
    return std::optional<std::string>{copy};
}

}  // namespace korvane::sync
