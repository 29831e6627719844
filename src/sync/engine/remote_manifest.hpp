// The manifest a sync location holds, read through its provider.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sync/engine/manifest.hpp"
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// The empty manifest when the location holds none; Encoding for bytes that are not UTF-8,
// Sync for a manifest that does not parse, UpdateRequired for a newer format. The provider
// calls are retried as transient failures allow.
// With `damaged` given, it receives the blobs the manifest marks as damaged or missing.
// With `unreadable` given, a manifest that is not UTF-8 or does not parse (cut short by a
// broken upload or a half-copied file) reads as none and sets it, so that the caller rebuilds
// the location's manifest as it does when there is none.
Result<Manifest> read_remote_manifest(const SyncProvider& provider, const RetryEnv& env = {},
                                      std::set<std::string>* damaged = nullptr,
                                      bool* unreadable = nullptr);

// The same in two steps, for a caller that may take the text for one it already read: the
// location's text (none when it holds no manifest), then the manifest read from it.
Result<std::optional<std::string>> read_remote_manifest_text(const SyncProvider& provider,
                                                             const RetryEnv& env = {});
Result<Manifest> parse_remote_manifest(std::string_view bytes, std::set<std::string>* damaged,
                                       bool* unreadable = nullptr);

// The same after a write of `sent`, except that a location holding exactly those bytes gives
// none: what it holds is what was sent, and reading it again would only cost the parse. The
// provider is asked that first (`holds_manifest`), which a folder answers without holding the
// text.
Result<std::optional<Manifest>> read_remote_manifest_unless(const SyncProvider& provider,
                                                            const RetryEnv& env,
                                                            std::string_view sent);

// The manifest as the location keeps it: the pretty form, with the marks of blobs a device found
// damaged or missing under "damaged" when there are any. Readers pass over keys they do not
// know, so a device that cannot repair a blob can still ask the device that holds the note.
std::string serialize_remote_manifest(const Manifest& manifest,
                                      const std::set<std::string>& damaged);

// The same text made from `earlier_text`, the text this writer made of `earlier`: the runs of
// records that `manifest` holds as `earlier` does are copied from it and only the others are
// written, so that a pass that changed a few notes does not write 50,000 records again. Where
// only a few records changed, the text is made in `earlier_text`'s own buffer when it has the
// room. A text that is not laid out record for record as `earlier` (another writer's, or another
// manifest's) is not used, and the whole text is written.
std::string serialize_remote_manifest_from(const Manifest& manifest,
                                           const std::set<std::string>& damaged,
                                           const Manifest& earlier, std::string earlier_text);

}  // namespace korvane::sync
