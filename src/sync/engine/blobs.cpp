/*
 * Fetches a blob by its content hash and hands back the bytes only once they prove to be UTF-8 and
 * to hash to that name. A companion test sorts the resulting errors, so the kinds and the detail
 * prefix used in both places must stay in step.
 */
#include "sync/engine/blobs.hpp"

#include <spdlog/spdlog.h>

#include "base/text/utf8.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/base_store.hpp"

namespace korvane::sync {

bool is_blob_name(std::string_view name) {
    if (name.size() != 64) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Result<std::string> fetch_checked_blob(const SyncProvider& provider, const RetryEnv& env,
                                       const std::string& hash, std::string_view path) {
    if (!is_blob_name(hash)) return fail(ErrorKind::NotFound, "Blob not found: invalid name");
    std::string bytes =
        TRY(with_provider_retry(env, "get_blob", [&] { return provider.get_object(hash).wait(); }));
    // Checked before the hash, so damaged bytes that are not UTF-8 are reported as Encoding and
    // not as a mismatch.
    if (auto bad = find_utf8_error(bytes)) return fail(ErrorKind::Encoding, utf8_error_text(*bad));
    const std::string actual = notes::content_hash(bytes);
    if (actual != hash) {
        if (spdlog::should_log(spdlog::level::warn))
            spdlog::warn("sync: downloaded blob hash mismatch for {}: expected {}, got {}",
                         short_log_hash(path), hash, actual);
        return fail(ErrorKind::Sync, "hash_mismatch:" + std::string(path));
    }
    return bytes;
}

// Other Sync errors do not count: only the "hash_mismatch:" prefix marks one as the blob's own.
bool is_bad_blob_error(const CoreError& error) {
    return error.kind == ErrorKind::NotFound || error.kind == ErrorKind::DecryptFailed ||
           error.kind == ErrorKind::Encoding ||
           (error.kind == ErrorKind::Sync && error.detail.starts_with("hash_mismatch:"));
}

}  // namespace korvane::sync
