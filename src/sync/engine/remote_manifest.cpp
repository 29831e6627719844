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

// The manifest and its damage marks in one reading of the text. Where it fails, the two are
// read apart, so that marks that do not read leave the manifest standing.
struct MarkedManifest {
    std::uint32_t version = 1;
    std::map<std::string, Resource> resources;
    std::set<std::string> folders;
    std::set<std::string> unplaced;
    std::set<std::string> damaged;
};

KORVANE_JSON_RECORD(
    MarkedManifest,
    json::record<MarkedManifest>(
        "Manifest", json::field("version", &MarkedManifest::version),
        json::field("resources", &MarkedManifest::resources),
        json::field("folders", &MarkedManifest::folders),
        json::field("unplaced", &MarkedManifest::unplaced, json::defaulted | json::omit_empty),
        json::field("damaged", &MarkedManifest::damaged, json::defaulted | json::omit_empty)));

Result<Manifest> read_with_marks(std::string_view bytes, std::set<std::string>& damaged) {
    if (auto both = json::read_text<MarkedManifest>(bytes)) {
        damaged = std::move(both->damaged);
        return Manifest{both->version, std::move(both->resources), std::move(both->folders),
                        std::move(both->unplaced)};
    }
    Manifest m = TRY(deserialize_manifest(bytes));
    if (auto marks = json::read_text<DamageMarks>(bytes)) damaged = std::move(marks->damaged);
    return m;
}

// The manifest's bytes as the location holds them; none when it holds no manifest.
Result<std::optional<std::string>> fetch_manifest(const SyncProvider& provider,
                                                  const RetryEnv& env) {
    if (!TRY(with_provider_retry(env, "list", [&] { return provider.has_manifest().wait(); })))
        return std::nullopt;
    auto bytes = with_provider_retry(env, "get_manifest",
                                     [&] { return provider.get_object(kManifestObject).wait(); });
    if (!bytes) {
        if (bytes.error().kind == ErrorKind::NotFound) return std::nullopt;
        return std::unexpected(bytes.error());
    }
    return std::move(*bytes);
}

}  // namespace

Result<Manifest> parse_remote_manifest(std::string_view bytes, std::set<std::string>* damaged,
                                       bool* unreadable) {
    if (auto bad = find_utf8_error(bytes)) {
        if (unreadable) {
            *unreadable = true;
            return Manifest{};
        }
        return fail(ErrorKind::Encoding, utf8_error_text(*bad));
    }
    std::set<std::string> marks;
    auto read = read_with_marks(bytes, marks);
    if (!read && unreadable) {
        *unreadable = true;
        return Manifest{};
    }
    Manifest m = TRY(std::move(read));
    if (m.version > 1)
        return fail(
            ErrorKind::UpdateRequired,
            "The sync location was written by a newer Korvane. Update this app to keep syncing.");
    // Marks that do not read are no marks: the manifest itself stands.
    if (damaged)
        for (const std::string& name : marks)
            if (is_blob_name(name)) damaged->insert(name);
    return m;
}

Result<std::optional<std::string>> read_remote_manifest_text(const SyncProvider& provider,
                                                             const RetryEnv& env) {
    return fetch_manifest(provider, env);
}

Result<Manifest> read_remote_manifest(const SyncProvider& provider, const RetryEnv& env,
                                      std::set<std::string>* damaged, bool* unreadable) {
    const std::optional<std::string> bytes = TRY(fetch_manifest(provider, env));
    if (!bytes) return Manifest{};
    return parse_remote_manifest(*bytes, damaged, unreadable);
}

Result<std::optional<Manifest>> read_remote_manifest_unless(const SyncProvider& provider,
                                                            const RetryEnv& env,
                                                            std::string_view sent) {
    const std::optional<std::string> bytes = TRY(fetch_manifest(provider, env));
    if (!bytes) return std::optional<Manifest>(Manifest{});
    if (*bytes == sent) return std::optional<Manifest>{};
    return std::optional<Manifest>(TRY(parse_remote_manifest(*bytes, nullptr)));
}

std::string serialize_remote_manifest(const Manifest& manifest,
                                      const std::set<std::string>& damaged) {
    std::string text;
    text.reserve(pretty_size_estimate(manifest) + 80 * damaged.size());
    json::Writer w(text, json::Writer::Style::indented);
    w.begin_object();
    json::write_members(w, manifest);
    json::write_members(w, DamageMarks{damaged});  // none without marks
    w.end_object();
    return text;
}

}  // namespace korvane::sync
