#include "sync/engine/remote_manifest.hpp"

#include "base/text/utf8.hpp"

namespace korvane::sync {

Result<Manifest> read_remote_manifest(const SyncProvider& provider, const RetryEnv& env) {
    if (!TRY(with_provider_retry(env, "list", [&] { return provider.has_manifest().wait(); })))
        return Manifest{};
    auto bytes = with_provider_retry(env, "get_manifest",
                                     [&] { return provider.get_object(kManifestObject).wait(); });
    if (!bytes) {
        if (bytes.error().kind == ErrorKind::NotFound) return Manifest{};
        return std::unexpected(bytes.error());
    }
    if (auto bad = find_utf8_error(*bytes)) return fail(ErrorKind::Encoding, utf8_error_text(*bad));
    Manifest m = TRY(deserialize_manifest(*bytes));
    if (m.version > 1)
        return fail(
            ErrorKind::UpdateRequired,
            "The sync location was written by a newer Korvane. Update this app to keep syncing.");
    return m;
}

}  // namespace korvane::sync
