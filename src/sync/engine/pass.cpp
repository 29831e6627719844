#include "sync/engine/pass.hpp"

#include <spdlog/spdlog.h>

#include <map>
#include <set>
#include <system_error>

#include "base/fs/fsutil.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/classify.hpp"
#include "sync/engine/local_manifest.hpp"
#include "sync/engine/merge.hpp"
#include "sync/engine/remote_manifest.hpp"
#include "sync/engine/scan.hpp"
#include "base/timefmt.hpp"
#include "base/text/unicode.hpp"
#include "vault/identity.hpp"

namespace korvane::sync {

namespace {

bool is_blob_name(std::string_view name) {
    if (name.size() != 64) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A device id from a remote manifest goes into a file name: only a plain id is used as it is.
std::string device_for_name(std::string_view id) {
    if (id.empty()) return "unknown";
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-'))
            return "unknown";
    return std::string(id);
}

bool same_resources_and_folders(const Manifest& a, const Manifest& b) {
    return a.resources == b.resources && a.folders == b.folders;
}

// The state of one pass while its plan runs.
struct Pass {
    const SyncPassOptions& o;
    const fs::path& root;
    Clock& clock;
    Manifest local;
    Manifest remote;
    SyncReport report;
    std::set<std::string> kept;
    std::set<std::string> conflict_ids;

    void skip(std::string_view what, const std::string& id) {
        report.skipped.emplace_back(what);
        kept.insert(id);
    }

    // A blob from the location, checked against its name; nothing when it is missing or damaged.
    Result<std::optional<std::string>> fetch(const std::string& hash) {
        auto bytes = o.provider->get_object(hash).wait();
        if (!bytes) {
            if (bytes.error().kind == ErrorKind::NotFound) return std::optional<std::string>{};
            return std::unexpected(bytes.error());
        }
        if (notes::content_hash(*bytes) != hash) return std::optional<std::string>{};
        return std::optional<std::string>{std::move(*bytes)};
    }

    // The note's bytes as they are now, sent under their own hash (the note may have changed
    // since the scan). A failed upload ends the pass.
    Status upload(const std::string& id) {
        Resource& l = local.resources.at(id);
        auto bytes = read_whole_file(root / l.path, false);
        if (!bytes) {
            skip(l.path, id);
            return {};
        }
        const std::string hash = notes::content_hash(*bytes);
        TRY(o.provider->put_blob(hash, *bytes).wait());
        if (hash != l.hash) {
            l.hash = hash;
            l.rev = bumped(l.rev, o.device_id);
        }
        ++report.uploaded;
        return {};
    }

    bool file_has_hash(const std::string& rel, const std::string& hash) {
        auto bytes = read_whole_file(root / rel, false);
        return bytes && notes::content_hash(*bytes) == hash;
    }

    Status download(const std::string& id) {
        const Resource r = remote.resources.at(id);
        auto target = check_sync_path(root, r.path, false);
        if (!target) {
            skip(r.path, id);
            return {};
        }
        auto bytes = TRY(fetch(r.hash));
        if (!bytes) {
            skip(r.path, id);
            return {};
        }
        auto found = local.resources.find(id);
        const Resource* l =
            found != local.resources.end() && is_live(found->second) ? &found->second : nullptr;
        bool renamed = false;
        if (l && l->path != r.path) {
            // Move the note itself to the new place; an occupied place is never replaced.
            if (!file_has_hash(l->path, l->hash)) {
                skip(l->path, id);
                return {};
            }
            std::error_code ec;
            fs::create_directories(target->parent_path(), ec);
            if (ec || !move_by_hard_link(root / l->path, *target)) {
                skip(r.path, id);
                return {};
            }
            report.renames.push_back(SyncRename{id, l->path, r.path});
            renamed = true;
        }
        if (l) {
            if (l->hash != r.hash) {
                if (!notes::write_note_checked(root, r.path, *bytes, l->hash)) {
                    skip(r.path, id);
                    return {};
                }
            }
        } else {
            std::error_code ec;
            fs::create_directories(target->parent_path(), ec);
            // Absent before the fetch: created exclusively, so a note made meanwhile is kept.
            if (ec || !notes::create_note_exact(root, r.path, *bytes)) {
                skip(r.path, id);
                return {};
            }
        }
        local.resources[id] = r;
        ++report.downloaded;
        if (!renamed) report.downloaded_paths.push_back(r.path);
        return {};
    }

    void delete_local(const std::string& id) {
        const Resource l = local.resources.at(id);
        // The file of this identifier, and only while it still holds what was synced.
        if (!check_sync_path(root, l.path, false) || !file_has_hash(l.path, l.hash) ||
            !o.trash.move_to_trash || !o.trash.move_to_trash(root, l.path)) {
            skip(l.path, id);
            return;
        }
        local.resources[id] = remote.resources.at(id);
        ++report.deleted;
        report.renames.push_back(SyncRename{id, l.path, ""});
    }

    Status conflict_copy(const std::string& id) {
        const Resource r = remote.resources.at(id);
        Resource& l = local.resources.at(id);
        auto bytes = TRY(fetch(r.hash));
        if (!bytes) {
            skip(r.path, id);
            return {};
        }
        const std::string date = format_rfc3339_local(clock.now()).substr(0, 10);
        const std::string copy = conflict_copy_rel(root, l.path, device_for_name(r.rev.d), date);
        // The copy is a note of its own: without the id, which stays with the local note.
        const bool bom = bytes->starts_with("\xEF\xBB\xBF");
        const std::string text =
            update_front_matter(bom ? bytes->substr(3) : *bytes, "id", std::nullopt);
        if (!check_sync_path(root, copy, false) ||
            !notes::create_note_exact(root, copy, bom ? "\xEF\xBB\xBF" + text : text)) {
            skip(l.path, id);
            return {};
        }
        report.conflicts.push_back(SyncConflict{l.path, copy});
        conflict_ids.insert(id);
        l.rev = bumped(std::max(l.rev, r.rev), o.device_id);
        return upload(id);
    }
};

}  // namespace

Result<SyncReport> run_sync_pass(Runtime& runtime, const SyncPassOptions& o) {
    const fs::path& root = o.vault_root;
    Clock& clock = o.clock ? *o.clock : runtime.clock();
    if (!o.provider) return fail(ErrorKind::Sync, "No sync provider");
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return fail(ErrorKind::Sync, "Vault root directory does not exist or is not a directory: " +
                                         path_display(root));
    if (o.expected_vault_id && !unicode::trim(*o.expected_vault_id).empty()) {
        const std::optional<std::string> found = vault::read_vault_id(root);
        if (found != o.expected_vault_id)
            return fail(ErrorKind::VaultMismatch,
                        "Vault ID mismatch in .korvane/vault.json: expected " +
                            *o.expected_vault_id + ", found " +
                            (found ? "Some(\"" + *found + "\")" : std::string("None")));
    }
    fs::create_directories(root / ".korvane", ec);
    if (ec) return std::unexpected(io_error(ec));
    const std::string key = o.target_key.value_or("");
    const fs::path base_path = base_manifest_path(root, key);
    const fs::path pending_path = pending_manifest_path(root, key);
    // An older single-target base is taken over; a failed move just means a first sync.
    if (!key.empty() && !exists_nofollow(base_path) &&
        exists_nofollow(base_manifest_path(root, "")))
        (void)move_by_hard_link(base_manifest_path(root, ""), base_path);
    Manifest base;
    bool has_base = exists_nofollow(base_path);
    if (has_base) {
        auto read = read_manifest_file(base_path);
        if (read) {
            if (*read) base = std::move(**read);
        } else if (read.error().kind == ErrorKind::Sync &&
                   read.error().detail.contains("corrupt")) {
            spdlog::warn("sync: base manifest was corrupt; rebuilding from disk and remote: {}",
                         read.error().detail);
            has_base = false;
        } else {
            return std::unexpected(read.error());
        }
    }

    const LocalScan scan =
        TRY(runtime.spawn_blocking([&] { return scan_vault_notes(root); }).wait());
    const Manifest remote_read = TRY(read_remote_manifest(*o.provider));
    const std::int64_t now = to_unix_millis(clock.now()) / 1000;
    LocalManifest built = TRY(build_local_manifest(root, scan, base, o.device_id, now));

    Pass pass{o, root, clock, std::move(built.manifest), remote_read, {}, {}, {}};
    pass.report.skipped = scan.skipped;
    pass.report.skipped.insert(pass.report.skipped.end(), built.skipped.begin(),
                               built.skipped.end());

    // Remote entries this vault cannot hold (a path outside it, a blob name that is no hash)
    // are left out of the plan; their ids keep what both sides last agreed.
    for (auto it = pass.remote.resources.begin(); it != pass.remote.resources.end();) {
        const Resource& r = it->second;
        if (!check_sync_path(root, r.path, false) || (is_live(r) && !is_blob_name(r.hash))) {
            pass.report.skipped.push_back(r.path);
            pass.kept.insert(it->first);
            it = pass.remote.resources.erase(it);
        } else {
            ++it;
        }
    }
    std::set<std::string> universe;
    for (const auto& [id, r] : pass.local.resources) universe.insert(id);
    for (const auto& [id, r] : pass.remote.resources) universe.insert(id);
    for (const std::string& id : pass.kept) universe.insert(id);
    const std::vector<std::string> ids(universe.begin(), universe.end());
    if (const std::size_t rolled = count_rollbacks(pass.remote.resources, base.resources);
        rolled > 0)
        spdlog::warn(
            "sync: remote manifest is older than this device's last sync for {} notes; "
            "keeping this device's versions",
            rolled);

    for (const std::string& id : ids) {
        if (o.cancel.cancelled()) return fail(ErrorKind::Sync, "Sync was cancelled");
        if (pass.kept.contains(id)) continue;
        switch (classify_note(id, base.resources, pass.local.resources, pass.remote.resources,
                              has_base)) {
            case SyncAction::Keep:
            case SyncAction::PushDelete:
                break;
            case SyncAction::Upload:
                TRY(pass.upload(id));
                break;
            case SyncAction::Download:
                TRY(pass.download(id));
                break;
            case SyncAction::DeleteLocal:
                pass.delete_local(id);
                break;
            case SyncAction::ConflictCopy:
                TRY(pass.conflict_copy(id));
                break;
        }
    }

    // Folders the location gained are made here (links were checked by the path gate).
    for (const std::string& folder : set_difference(pass.remote.folders, pass.local.folders)) {
        if (auto path = check_sync_path(root, folder, true)) {
            fs::create_directories(*path, ec);
            if (!ec) pass.local.folders.insert(folder);
        } else {
            pass.report.skipped.push_back(folder);
        }
    }

    Manifest merged = merge_manifests(pass.local, pass.remote, base, ids, pass.kept, now);
    Manifest next_base = merged;
    for (const std::string& id : pass.kept) {
        if (auto b = base.resources.find(id); b != base.resources.end())
            next_base.resources[id] = b->second;
        else
            next_base.resources.erase(id);
    }
    std::set<std::string> declared;
    for (const auto& [rel, note] : scan.notes)
        if (note.id) declared.insert(*note.id);
    std::set<std::string> unplaced;
    for (const std::set<std::string>* from : {&base.unplaced, &pass.conflict_ids})
        for (const std::string& id : *from)
            if (auto m = merged.resources.find(id);
                m != merged.resources.end() && is_live(m->second) && !declared.contains(id))
                unplaced.insert(id);
    next_base.unplaced = std::move(unplaced);

    if (o.cancel.cancelled()) return fail(ErrorKind::Sync, "Sync was cancelled");
    if (same_resources_and_folders(merged, remote_read)) {
        TRY(write_manifest_file(next_base, base_path));
    } else {
        TRY(write_manifest_file(next_base, pending_path));
        TRY(o.provider->put_manifest(serialize_manifest_pretty(merged)).wait());
        TRY(fs_replace(pending_path, base_path));
        std::vector<std::string> referenced;
        for (const auto& [id, r] : merged.resources)
            if (is_live(r)) referenced.push_back(r.hash);
        if (!referenced.empty()) (void)o.provider->blobs_exist(referenced).wait();
    }
    return std::move(pass.report);
}

}  // namespace korvane::sync
