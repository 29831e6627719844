#include "sync/engine/local_manifest.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/fs/fsutil.hpp"
#include "base/fs/path_filter.hpp"
#include "base/parallel.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "os/allocator.hpp"
#include "vault/state.hpp"

namespace korvane::sync {

namespace {

bool is_per_entry_failure(const CoreError& e) {
    switch (e.kind) {
        case ErrorKind::Modified:
        case ErrorKind::NotFound:
        case ErrorKind::Encoding:
        case ErrorKind::Io:
        case ErrorKind::InvalidName:
        case ErrorKind::OutsideVault:
            return true;
        default:
            return false;
    }
}

// A note this device records for the first time; past `floor`, the counter of a version of it
// this device made in a pass whose end it never recorded.
Resource first_record(const std::string& id, std::string_view rel, std::string hash,
                      std::string_view device_id, std::uint64_t floor = 0) {
    Resource r{id, "note", std::string(rel), std::move(hash), Rev{0, std::string(device_id)}, false,
               {}, {}};
    r.rev = bumped(Rev{floor, std::string(device_id)}, device_id);
    r.seen.emplace(device_id, r.rev.c);
    return r;
}

}  // namespace

Rev bumped(const Rev& rev, std::string_view device_id) {
    const std::uint64_t c = rev.c == std::numeric_limits<std::uint64_t>::max() ? rev.c : rev.c + 1;
    return Rev{c, std::string(device_id)};
}

void record_change(Resource& r, std::string_view device_id, std::uint64_t floor) {
    // Counted past this device's own latest change too: after a lost write the record goes back
    // to an older counter, and the change that was lost may live on on another device.
    Rev from = r.rev;
    from.c = std::max(from.c, floor);
    if (auto mine = r.seen.find(std::string(device_id)); mine != r.seen.end())
        from.c = std::max(from.c, mine->second);
    r.rev = bumped(from, device_id);
    r.seen[r.rev.d] = r.rev.c;
}

void record_change_over(Resource& r, const Resource& over, std::string_view device_id,
                        std::uint64_t floor) {
    for (const auto& [device, c] : over.seen) {
        std::uint64_t& mine = r.seen[device];
        mine = std::max(mine, c);
    }
    r.rev = std::max(r.rev, over.rev);
    record_change(r, device_id, floor);
}

std::vector<std::string> missing_base_ids(const Manifest& base,
                                          const std::unordered_set<std::string_view>& claimed) {
    std::vector<std::string> out;
    for (const auto& [id, r] : base.resources)
        if (is_live(r) && !claimed.contains(id) && !base.unplaced.contains(id)) out.push_back(id);
    return out;
}

Result<LocalManifest> build_local_manifest(const fs::path& root, const LocalScan& scan,
                                           const Manifest& base, std::string_view device_id,
                                           std::int64_t now, vault::VaultState* tracker) {
    return build_local_manifest(root, scan, base, Manifest(base), device_id, now, tracker);
}

Result<LocalManifest> build_local_manifest(const fs::path& root, const LocalScan& scan,
                                           const Manifest& base, Manifest working,
                                           std::string_view device_id, std::int64_t now,
                                           vault::VaultState* tracker, const Manifest* remote,
                                           const StagedNewNote& staged_new) {
    LocalManifest out;
    Manifest& w = out.manifest;
    w = std::move(working);
    // Ids taken by a note of this scan, and the working records by id: looked up once or twice
    // per note in the scan's order, which is no order of ids, so hashed rather than searched
    // in the trees. The views point into the scan, the records and `stamps`, which all
    // outlive them.
    std::unordered_set<std::string_view> claimed;
    claimed.reserve(scan.notes.size());
    std::unordered_map<std::string_view, Resource*> by_id;
    by_id.reserve(w.resources.size());
    for (auto& [id, r] : w.resources) by_id.emplace(id, &r);

    // Notes that take an id in their front matter are decided here in scan order and written
    // afterwards, several at once; a per-note failure then leaves that note out of this pass
    // instead of ending it.
    struct Stamp {
        // The scan's path.
        std::string_view rel;
        std::string id;
        bool is_new = false;
        Result<std::string> hash = std::string{};
        // The location's record this note turned out to be, when it did.
        const Resource* joined = nullptr;
        // The note's record once made.
        const std::pair<const std::string, Resource>* record = nullptr;
    };
    // At most one a note, and never moved once made: `claimed` holds views of the new ids. Room
    // for all is made with the first, so a pass without notes to stamp asks for none.
    std::vector<Stamp> stamps;
    const auto add_stamp = [&](Stamp st) -> Stamp& {
        if (stamps.empty()) stamps.reserve(scan.notes.size());
        return stamps.emplace_back(std::move(st));
    };
    // The location's live notes by path, made only once a note without an id needs it.
    std::optional<std::unordered_map<std::string_view, const Resource*>> remote_at;
    auto same_as_remote = [&](const std::string& rel) -> const Resource* {
        if (!remote) return nullptr;
        if (!remote_at) {
            remote_at.emplace();
            for (const auto& [id, r] : remote->resources)
                if (is_live(r) && !by_id.contains(id)) remote_at->emplace(r.path, &r);
        }
        auto found = remote_at->find(rel);
        if (found == remote_at->end() || claimed.contains(found->second->id)) return nullptr;
        auto note = notes::read_note(root, rel);
        if (!note || notes::content_hash(update_front_matter(note->raw, "id", found->second->id)) !=
                         found->second->hash)
            return nullptr;
        return found->second;
    };
    auto add_new = [&](const ScannedNote& note) {
        claimed.insert(add_stamp(Stamp{note.rel, random_uuid_v4(), true}).id);
    };

    // The working manifest's live records by path, each path's ids in id order, made once a
    // note without an id needs it. Only records no note claimed are ever taken from it, and
    // those keep their path and state while the scan is gone through, so it stays true. Keyed
    // by copies: a claimed record's path may change meanwhile.
    std::optional<std::unordered_map<std::string, std::vector<const std::string*>>> live_at;
    auto unclaimed_at = [&](const std::string& rel) -> const std::string* {
        if (!live_at) {
            live_at.emplace();
            for (const auto& [id, r] : w.resources)
                if (is_live(r)) (*live_at)[r.path].push_back(&id);
        }
        auto found = live_at->find(rel);
        if (found == live_at->end()) return nullptr;
        for (const std::string* id : found->second)
            if (!claimed.contains(*id)) return id;
        return nullptr;
    };

    for (const auto& [rel, note] : scan.notes) {
        if (!note.id) {
            const std::string* match = unclaimed_at(rel);
            if (match) {
                claimed.insert(*match);
                add_stamp(Stamp{rel, *match, false});
            } else if (const Resource* same = same_as_remote(rel)) {
                claimed.insert(same->id);
                add_stamp(Stamp{rel, same->id, true, std::string{}, same});
            } else {
                add_new(note);
            }
            continue;
        }
        const std::string& id = *note.id;
        if (!claimed.insert(id).second) {
            add_new(note);
            continue;
        }
        // Until an id is claimed, the working manifest holds it only when the base does.
        if (auto known = by_id.find(id); known != by_id.end()) {
            Resource& r = *known->second;
            const bool changed = r.hash != note.hash || r.path != rel || r.deleted;
            if (r.path != rel) r.path = rel;
            if (r.hash != note.hash) r.hash = note.hash;
            if (changed) record_change(r, device_id, made_floor(base, id));
            r.deleted = false;
        } else {
            w.resources.emplace(id,
                                first_record(id, rel, note.hash, device_id, made_floor(base, id)));
        }
    }

    // The new texts are made several at once and written into temporary files in batches (a
    // first pass stamps every note of the vault); a batch's texts are let go once written, so
    // memory holds one batch, not the whole vault. Only once every note's new file exists are
    // they flushed and put in place, all together: a replaced note frees its file, and a file
    // system that keeps no journal searches past every file freed in the last seconds each
    // time it makes a new one.
    constexpr std::size_t kStampBatch = 1024;
    constexpr std::size_t kBatchesPerRelease = 4;
    notes::VaultPathResolver resolver(root);
    std::vector<Result<notes::StagedNote>> staged;
    std::vector<std::size_t> which;
    // Room for every note at once: grown batch by batch, the list would be copied each time.
    staged.reserve(stamps.size());
    which.reserve(stamps.size());
    std::vector<std::optional<notes::SettledStamp>> settled;
    struct DropUnput {
        std::vector<Result<notes::StagedNote>>& staged;
        ~DropUnput() { notes::drop_staged_notes(staged); }
    } drop_unput{staged};
    for (std::size_t from = 0; from < stamps.size(); from += kStampBatch) {
        const std::size_t to = std::min(stamps.size(), from + kStampBatch);
        std::vector<std::optional<notes::CheckedWrite>> rewrites(to - from);
        // Resolved here, one folder at a time, so that the threads only read.
        std::vector<Result<fs::path>> paths;
        paths.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) paths.push_back(resolver.resolve(stamps[i].rel));
        for_each_index(to - from, 2, [&](std::size_t k) {
            const std::size_t i = from + k;
            auto note = paths[k] ? notes::read_note_file(*paths[k], stamps[i].rel)
                                 : Result<notes::NoteReadResult>(std::unexpected(paths[k].error()));
            if (!note) {
                stamps[i].hash = std::unexpected(note.error());
                return;
            }
            const std::string text = update_front_matter(note->raw, "id", stamps[i].id);
            if (text == note->raw) {
                stamps[i].hash = note->hash;
                return;
            }
            stamps[i].hash = notes::content_hash(text);
            rewrites[k] = notes::CheckedWrite{std::string(stamps[i].rel),
                                              note->bom ? "\xEF\xBB\xBF" + text : text, note->hash};
        });
        std::vector<notes::CheckedWrite> batch;
        for (std::size_t i = from; i < to; ++i)
            if (rewrites[i - from]) {
                batch.push_back(std::move(*rewrites[i - from]));
                which.push_back(i);
            }
        if (batch.empty()) continue;
        std::vector<Result<notes::StagedNote>> made = notes::stage_notes_checked(root, batch);
        if (staged_new)
            for (std::size_t j = 0; j < batch.size(); ++j) {
                const Stamp& st = stamps[which[which.size() - batch.size() + j]];
                if (made[j] && st.is_new && !st.joined)
                    staged_new(*st.hash, std::move(batch[j].contents));
            }
        std::ranges::move(made, std::back_inserter(staged));
        // The writing threads keep the texts they freed; given back every few batches, a first
        // pass of 50,000 notes holds about one batch's worth of them, not a heap per thread.
        if ((from / kStampBatch) % kBatchesPerRelease == kBatchesPerRelease - 1)
            os::release_free_memory();
    }
    if (!staged.empty()) {
        const std::vector<Status> written = notes::put_staged_notes(staged, &settled);
        // The staged list and what the putting threads freed go back before the records of
        // the vault are made.
        const bool many = staged.size() >= kStampBatch;
        std::vector<Result<notes::StagedNote>>().swap(staged);
        if (many) os::release_free_memory();
        for (std::size_t k = 0; k < which.size(); ++k) {
            Stamp& st = stamps[which[k]];
            if (!written[k]) {
                st.hash = std::unexpected(written[k].error());
                continue;
            }
            if (tracker) vault::note_self_write(*tracker, root / st.rel);
        }
    }
    for (Stamp& st : stamps) {
        if (!st.hash) {
            if (!is_per_entry_failure(st.hash.error())) return std::unexpected(st.hash.error());
            out.skipped.emplace_back(st.rel);
            claimed.erase(st.id);
            continue;
        }
        const auto at = w.resources.try_emplace(st.id).first;
        st.record = &*at;
        Resource& target = at->second;
        if (st.joined && *st.hash == st.joined->hash) {
            target = *st.joined;
        } else if (st.is_new) {
            target = first_record(st.id, st.rel, std::move(*st.hash), device_id);
        } else {
            if (*st.hash != target.hash) record_change(target, device_id, made_floor(base, st.id));
            target.hash = std::move(*st.hash);
            target.deleted = false;
        }
    }

    const std::vector<std::string> missing = missing_base_ids(base, claimed);
    // The paths the scan read a note at, with the id the note was taken under.
    std::map<std::string, std::string, std::less<>> taken_at;
    if (!missing.empty()) {
        for (const auto& [rel, note] : scan.notes)
            if (note.id && claimed.contains(*note.id)) taken_at.emplace(rel, *note.id);
        for (const Stamp& st : stamps)
            if (st.hash) taken_at.insert_or_assign(std::string(st.rel), st.id);
    }

    for (const std::string& id : missing) {
        Resource& r = w.resources[id];
        // Another note now holds the place (one made or placed there since): this note is no
        // longer in the vault. Leaving it as agreed would have the pass look for it in a file
        // that is not it, every pass.
        const auto holder = taken_at.find(r.path);
        const bool replaced = holder != taken_at.end() && holder->second != id;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(root / r.path, ec);
        if (!replaced && ((ec && ec != std::errc::no_such_file_or_directory) || fs::exists(status)))
            continue;
        bool shielded = false;
        for (const std::string& e : scan.walk_errors) {
            if (e.empty() || r.path == e ||
                (r.path.starts_with(e) && r.path.size() > e.size() && r.path[e.size()] == '/')) {
                shielded = true;
                break;
            }
        }
        // Notes the scan or the id stamping left out are on disk; never mark them deleted.
        for (const std::string& s : out.skipped) shielded = shielded || s == r.path;
        if (shielded) continue;
        r.deleted = true;
        if (!r.deleted_at) r.deleted_at = now;
        record_change(r, device_id, made_floor(base, id));
    }
    w.folders = scan.folders;
    std::size_t settled_count = 0;
    for (const auto& stamp : settled) settled_count += stamp.has_value();
    out.stamped.reserve(settled_count);
    for (std::size_t k = 0; k < settled.size(); ++k) {
        const Stamp& st = stamps[which[k]];
        if (settled[k] && st.hash && st.record)
            out.stamped.push_back(StampedNote{st.record->second.path, st.record->second.hash,
                                              st.record->first, *settled[k]});
    }
    return out;
}

}  // namespace korvane::sync
