#include "sync/engine/remote_manifest.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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

// The writer's layout of the records: each member of "resources" on a line of its own with four
// spaces before its key, the lines of its value indented further, its closing brace at four
// spaces again. Text values never hold a line break, so the lines tell where records begin and
// end.
constexpr std::string_view kRecordsKey = "\n  \"resources\": {";
constexpr std::string_view kRecordLine = "\n    ";
constexpr std::string_view kRecordsEnd = "\n  }";

// One record as the writer lays it out among the records: its line break, key and value.
std::string record_text(const std::string& id, const Resource& record) {
    std::string text;
    json::Writer w(text, json::Writer::Style::indented);
    w.begin_object();
    w.key("resources");
    w.begin_object();
    w.key(id);
    json::write(w, record);
    return text.substr(text.find(kRecordLine));
}

// The records of a new manifest against the text of an earlier one, in order: runs of the
// earlier text to keep as they stand (`begin`, `end`), and records written anew (`text`), each
// in the place of the earlier record it changes where there is one.
struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    bool written = false;
};

struct Pieces {
    std::vector<Piece> pieces;
    // Just past the brace that opens the earlier records, and the line break before the one
    // that closes them.
    std::size_t open = 0;
    std::size_t close = 0;
    // Every record of the new manifest has its id in the earlier one and the other way round.
    bool same_ids = true;
};

// The earlier text's record `id` from `at`, where the one before it ended: from the line break
// before its key to its closing brace. Its key must come next, which shows for every record in
// turn that no other record began in between: a text that parsed as the records checked against
// cannot hide one inside another's lines.
std::optional<std::pair<std::size_t, std::size_t>> next_record(std::string_view text,
                                                               std::size_t at, bool first,
                                                               const std::string& id,
                                                               std::string& key) {
    if (!first) {
        if (at >= text.size() || text[at] != ',') return std::nullopt;
        ++at;
    }
    key.assign(kRecordLine);
    json::write_json_string(key, id);
    key += ": {";
    if (text.substr(at, key.size()) != key) return std::nullopt;
    // Its closing brace is the first one that begins a line of its own indentation.
    for (std::size_t close = at + key.size();;) {
        close = text.find('}', close);
        if (close == std::string_view::npos) return std::nullopt;
        if (text.substr(close - kRecordLine.size(), kRecordLine.size()) == kRecordLine)
            return std::pair(at, close + 1);
        ++close;
    }
}

// None when `text` is not laid out record for record as `earlier`, or when so many records are
// written anew that writing the whole text costs less.
std::optional<Pieces> match_records(const Manifest& manifest, const Manifest& earlier,
                                    std::string_view text) {
    const std::size_t open = text.find(kRecordsKey);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t most_written = std::max<std::size_t>(64, manifest.resources.size() / 8);
    std::size_t written = 0;
    const auto write = [&](const std::string& id, const Resource& record) {
        ++written;
        return record_text(id, record);
    };
    Pieces out;
    out.open = open + kRecordsKey.size();
    std::size_t at = out.open;
    std::string key;
    auto now = manifest.resources.begin();
    const auto now_end = manifest.resources.end();
    for (const auto& [id, record] : earlier.resources) {
        const auto span = next_record(text, at, at == out.open, id, key);
        if (!span) return std::nullopt;
        at = span->second;
        for (; now != now_end && now->first < id; ++now) {
            out.same_ids = false;
            out.pieces.push_back(
                Piece{span->first, span->first, write(now->first, now->second), true});
            if (written > most_written) return std::nullopt;
        }
        if (now == now_end || now->first != id) {
            out.same_ids = false;  // taken out
            continue;
        }
        if (now->second == record) {
            // Consecutive in the earlier text: a record taken out in between ends the run.
            if (!out.pieces.empty() && !out.pieces.back().written &&
                out.pieces.back().end + 1 == span->first)
                out.pieces.back().end = span->second;
            else
                out.pieces.push_back(Piece{span->first, span->second, {}, false});
        } else {
            out.pieces.push_back(
                Piece{span->first, span->second, write(now->first, now->second), true});
        }
        ++now;
        if (written > most_written) return std::nullopt;
    }
    for (; now != now_end; ++now) {
        out.same_ids = false;
        out.pieces.push_back(Piece{at, at, write(now->first, now->second), true});
        if (written > most_written) return std::nullopt;
    }
    if (!text.substr(at).starts_with(kRecordsEnd)) return std::nullopt;
    out.close = at;
    return out;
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
    if (TRY(with_provider_retry(env, "get_manifest",
                                [&] { return provider.holds_manifest(sent).wait(); })))
        return std::optional<Manifest>{};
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

std::string serialize_remote_manifest_from(const Manifest& manifest,
                                           const std::set<std::string>& damaged,
                                           const Manifest& earlier, std::string earlier_text) {
    std::optional<Pieces> found;
    if (!manifest.resources.empty() && !earlier.resources.empty())
        found = match_records(manifest, earlier, earlier_text);
    if (!found) return serialize_remote_manifest(manifest, damaged);
    // The members around the records as the writer lays them out, with no records in between.
    Manifest frame;
    frame.version = manifest.version;
    frame.folders = manifest.folders;
    frame.unplaced = manifest.unplaced;
    const std::string around = serialize_remote_manifest(frame, damaged);
    constexpr std::string_view kNoRecords = "\n  \"resources\": {}";
    const std::size_t hole = around.find(kNoRecords) + kNoRecords.size() - 1;
    const std::string_view head = std::string_view(around).substr(0, hole);
    const std::string_view tail = std::string_view(around).substr(hole + 1);

    // The same notes with a few records changed: each changed record replaces its old text in
    // place, the last first, so that each edit moves only the text after it, and the text stays
    // in its buffer while the growth fits the room there.
    constexpr std::size_t kEditsInPlace = 8;
    std::size_t edits = 0, growth = head.size() + tail.size();
    for (const Piece& p : found->pieces)
        if (p.written) ++edits, growth += p.text.size();
    if (found->same_ids && edits <= kEditsInPlace &&
        earlier_text.size() + growth <= earlier_text.capacity()) {
        std::string& text = earlier_text;
        text.replace(found->close + kRecordsEnd.size(), std::string::npos, tail);
        for (auto p = found->pieces.rbegin(); p != found->pieces.rend(); ++p)
            if (p->written) text.replace(p->begin, p->end - p->begin, p->text);
        text.replace(0, found->open, head);
        return std::move(text);
    }

    std::string text;
    text.reserve(earlier_text.size() + growth);
    text += head;
    bool first = true;
    for (const Piece& p : found->pieces) {
        if (!first) text += ',';
        first = false;
        if (p.written)
            text += p.text;
        else
            text += std::string_view(earlier_text).substr(p.begin, p.end - p.begin);
    }
    text += kRecordsEnd;
    text += tail;
    return text;
}

}  // namespace korvane::sync
