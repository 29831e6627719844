#include "sync/engine/remote_manifest.hpp"

#include "base/json/json.hpp"
#include "base/text/utf8.hpp"
#include "sync/engine/blobs.hpp"

namespace korvane::sync {

namespace {

struct DamageMarks {
    std::set<std::string> damaged;
};

KORVANE_JSON_RECORD(DamageMarks,
                    json::record<DamageMarks>("DamageMarks",
                                              json::field("damaged", &DamageMarks::damaged,
                                                          json::defaulted | json::omit_empty)));

}  // namespace

Result<Manifest> read_remote_manifest(const SyncProvider& provider, const RetryEnv& env,
                                      std::set<std::string>* damaged) {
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
    if (damaged) {
        // Marks that do not read are no marks: the manifest itself stands.
        if (auto marks = json::read_text<DamageMarks>(*bytes))
            for (const std::string& name : marks->damaged)
                if (is_blob_name(name)) damaged->insert(name);
    }
    return m;
}

std::string serialize_remote_manifest(const Manifest& manifest,
                                      const std::set<std::string>& damaged) {
    std::string text;
    json::Writer w(text, json::Writer::Style::indented);
    w.begin_object();
    json::write_members(w, manifest);
    json::write_members(w, DamageMarks{damaged});  // none without marks
    w.end_object();
    return text;
}

}  // namespace korvane::sync
