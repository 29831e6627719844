// The vault's present state as a manifest: identities carried from the base, new ids written
// into notes that lack one, revisions bumped for this device's changes, vanished notes deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/manifest.hpp"
#include "sync/engine/scan.hpp"

namespace korvane::vault {
struct VaultState;
}

namespace korvane::sync {

// A note given its id by this pass, as written: its stamp right after it was put in place. The
// texts are those of the note's record in the manifest, seen while that record stays as it is:
// a first pass holds one of these for every note of the vault.
struct StampedNote {
    std::string_view rel;
    std::string_view hash;
    std::string_view id;
    notes::SettledStamp stamp;
};

// Notes whose id could not be written (changed meanwhile, not UTF-8, refused by the file
// system) are left out and named in `skipped`; they keep whatever the base says of them.
struct LocalManifest {
    Manifest manifest;
    std::vector<std::string> skipped;
    // Notes given their id here whose file will show any later change in its stamp.
    std::vector<StampedNote> stamped;
};

Result<LocalManifest> build_local_manifest(const fs::path& root, const LocalScan& scan,
                                           const Manifest& base, std::string_view device_id,
                                           std::int64_t now_unix_seconds,
                                           vault::VaultState* tracker = nullptr);
// Told, in scan order, of each note given an id no record knew, once its new text is staged
// and before any note is put in place: that text's hash and the bytes the note will hold. The
// note may still fail to be put, and is then left out of the manifest as any other.
using StagedNewNote = std::function<void(std::string hash, std::string bytes)>;

// The same from `working`, a copy of `base` the caller made ahead of time. With `remote`
// given, a note without an id that, once given the id of the location's note at its path, is
// that note byte for byte takes that id and record: the same note made on two devices (every
// new vault's welcome note) is one note, not a conflict.
Result<LocalManifest> build_local_manifest(
    const fs::path& root, const LocalScan& scan, const Manifest& base, Manifest working,
    std::string_view device_id, std::int64_t now_unix_seconds, vault::VaultState* tracker = nullptr,
    const Manifest* remote = nullptr, const StagedNewNote& staged_new = {});

std::vector<std::string> missing_base_ids(const Manifest& base,
                                          const std::unordered_set<std::string_view>& claimed);

Rev bumped(const Rev& rev, std::string_view device_id);

// A change this device makes to `r`: a newer revision, and this change among those it knows of.
// Its counter passes `floor` too (`made_floor` of the base).
void record_change(Resource& r, std::string_view device_id, std::uint64_t floor = 0);
// The same for a version that replaces `over` knowingly (an edit kept over a deletion, the
// winner of a conflict): newer than both, and knowing of everything `over` knew of.
void record_change_over(Resource& r, const Resource& over, std::string_view device_id,
                        std::uint64_t floor = 0);

}  // namespace korvane::sync
