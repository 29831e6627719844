// The location's version of a note written beside this device's note as a note of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/timefmt.hpp"
#include "sync/engine/classify.hpp"
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"

namespace korvane::vault {
struct VaultState;
}

namespace korvane::sync {

// A device id from a remote manifest as it may appear in a file name: letters, digits and '-'
// kept, anything else gives "unknown".
std::string device_for_file_name(std::string_view device_id);

// The note id of the conflict copy of `remote`'s text of note `id`. Every device that copies
// that text computes the same id, whichever revision carried it there (a device that moved the
// note and took the edit in makes a new revision of the same text), so copies made on two
// devices are one note to sync and a device that already has the copy never makes it again.
std::string conflict_copy_id(const std::string& id, const Resource& remote);

// `bytes` of a note with `id` set in its front matter (one is added when there is none); a
// leading byte-order mark stays in front.
std::string with_note_id(std::string_view bytes, std::string_view id);

// "YYYY-MM-DD" of `today` in UTC, as conflict copies are named.
std::string conflict_date(Timestamp today);

// Fetches and checks the blob of remote resource `id`, names the copy after the note, the other
// device and today's UTC date (`today`), gives it the id of `conflict_copy_id` in its front matter
// and creates it without ever replacing a file. Nothing for a tombstone.
Result<std::optional<std::string>> write_conflict_copy_from_blob(
    const SyncProvider& provider, const RetryEnv& env, const std::filesystem::path& root,
    vault::VaultState* tracker, const Resources& remote, const std::string& id, Timestamp today);

}  // namespace korvane::sync
