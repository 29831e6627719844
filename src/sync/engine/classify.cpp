/*
 * Compares up to three records of a note, the last agreed one, this device's and the location's,
 * and settles on one action. Missing records are dealt with first, then deletions, then equal
 * texts, then edits; each step relies on the earlier ones having returned, so their order matters.
 * The lineage of the location's record against the agreed one decides whose change may win. Counts
 * over the same records and the finished plan, and the choice of a free name for a conflict copy,
 * complete it; the disk is looked at but never written.
 */
#include "sync/engine/classify.hpp"

#include <system_error>

#include "base/fs/names.hpp"
#include "sync/engine/scan.hpp"

namespace korvane::sync {

namespace {

const Resource* find(const Resources& resources, const std::string& id) {
    auto it = resources.find(id);
    return it == resources.end() ? nullptr : &it->second;
}

bool same_content(const Resource& a, const Resource& b) {
    return a.hash == b.hash && a.path == b.path;
}

// The higher revision wins; equal revisions give no winner, so both versions are kept.
SyncAction revision_rule(const Resource& l, const Resource& r) {
    if (l.rev > r.rev) return SyncAction::Upload;
    if (r.rev > l.rev) return SyncAction::Download;
    return SyncAction::ConflictCopy;
}

// Both sides changed a note that the location's version knew of. When they changed different
// things (one the path, the other the text), or one side's change holds the other's, both are
// kept in one note; only two different texts need a conflict copy.
SyncAction merge_apart_changes(const Resource& l, const Resource& r, const Resource& b) {
    if (l.hash != r.hash && l.hash != b.hash && r.hash != b.hash) return SyncAction::ConflictCopy;
    // The two texts differ here, since equal ones were settled by the caller, so at least one side
    // still has the agreed text and the other side's text is taken. Base A.md with text 1, local
    // B.md with text 1 and remote A.md with text 2 give the remote text at the local path:
    // DownloadAtLocalPath.
    const bool text_from_remote = l.hash == b.hash;
    bool path_from_remote = l.path == b.path;
    if (l.path != r.path && l.path != b.path && r.path != b.path) {
        // Moved to two places: the later move wins, as it does for a note moved on both sides.
        if (l.rev == r.rev) return SyncAction::ConflictCopy;
        path_from_remote = r.rev > l.rev;
    }
    // With one path on both sides there is nothing to merge, so the path follows the text and the
    // result is a plain Download or Upload.
    if (l.path == r.path) path_from_remote = text_from_remote;
    if (text_from_remote)
        return path_from_remote ? SyncAction::Download : SyncAction::DownloadAtLocalPath;
    return path_from_remote ? SyncAction::UploadAtRemotePath : SyncAction::Upload;
}

bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace

SyncAction classify_note(const std::string& id, const Resources& base, const Resources& local,
                         const Resources& remote, bool has_base) {
    return classify_records(find(base, id), find(local, id), find(remote, id), has_base);
}

SyncAction classify_records(const Resource* b, const Resource* l, const Resource* r,
                            bool has_base) {
    if (!l) return r && is_live(*r) ? SyncAction::Download : SyncAction::Keep;
    // Past this line both `l` and `r` are non-null, which the dereferences below rely on.
    if (!r) return is_live(*l) ? SyncAction::Upload : SyncAction::PushDelete;
    // Without a record both sides agreed on, nothing says the location's version knew of this
    // one.
    const Lineage from = b ? lineage(*r, *b) : Lineage::Apart;
    if (l->deleted) {
        if (r->deleted) return SyncAction::Keep;
        // The location still holds just what was agreed, or an older state, so the deletion loses
        // no edit. Any other live version there brings the note back.
        if (b && is_live(*b) && same_content(*r, *b)) return SyncAction::PushDelete;
        if (from == Lineage::Older) return SyncAction::PushDelete;
        return SyncAction::Download;
    }
    if (r->deleted) {
        // A pass without a base cannot tell an old deletion from a new one, so neither side is
        // touched.
        if (!has_base) return SyncAction::Keep;
        // A deletion that went back in time, or that never saw this device's version, does
        // not remove it.
        if (from != Lineage::Newer) return SyncAction::Upload;
        // Only a note unchanged since the agreed record is removed; a local edit or move outlives
        // the remote deletion and is sent again.
        if (b && is_live(*b) && same_content(*l, *b)) return SyncAction::DeleteLocal;
        return SyncAction::Upload;
    }
    if (same_content(*l, *r)) return SyncAction::Keep;
    // Equal texts that get here differ in path alone, so the question is who moved the note. One
    // clear mover wins. With base A.md, local B.md and remote C.md, the revisions decide unless
    // the remote one was rolled back, in which case the local move is sent.
    if (l->hash == r->hash) {
        if (b) {
            if (r->path == b->path) return SyncAction::Upload;
            if (l->path != b->path && rolled_back(r->rev, b->rev)) return SyncAction::Upload;
            if (l->path == b->path && !rolled_back(r->rev, b->rev)) return SyncAction::Download;
        }
        return revision_rule(*l, *r);
    }
    // With different texts and no agreed record, neither can be shown to be the edited one.
    if (!b) return SyncAction::ConflictCopy;
    // The agreed record is a tombstone, so it offers no live version to compare the two texts
    // with.
    if (b->deleted) return from == Lineage::Older ? SyncAction::Upload : SyncAction::ConflictCopy;
    // A path counts as content here, so a note that was only moved is a changed one.
    const bool l_changed = !same_content(*l, *b);
    const bool r_changed = !same_content(*r, *b);
    if (l_changed && !r_changed) return SyncAction::Upload;
    if (!l_changed && r_changed) {
        // This device's version may exist nowhere else: the location lost it to a pass that
        // ran at the same moment, so both texts are kept.
        if (from == Lineage::Apart) return SyncAction::ConflictCopy;
        // A remote record older than the agreed one is not simply taken although it differs: the
        // revisions choose.
        return from == Lineage::Older ? revision_rule(*l, *r) : SyncAction::Download;
    }
    if (l_changed && r_changed) {
        if (from == Lineage::Older) return SyncAction::Upload;
        if (from == Lineage::Newer) return merge_apart_changes(*l, *r, *b);
        return SyncAction::ConflictCopy;
    }
    // Neither changed but the hashes differ: only a hand-edited manifest gets here.
    return revision_rule(*l, *r);
}

std::size_t count_live_notes(const Resources& resources) {
    std::size_t n = 0;
    for (const auto& [id, r] : resources) n += is_live(r) ? 1 : 0;
    return n;
}

// Counts deletions made since the base; a tombstone the base already holds, or a note it never
// had, adds nothing.
std::size_t count_local_deletions(const Resources& local, const Resources& base) {
    std::size_t n = 0;
    ResourceCursor in_base(base);
    for (const auto& [id, r] : local) {
        const Resource* b = in_base.find(id);
        n += r.deleted && b && is_live(*b) ? 1 : 0;
    }
    return n;
}

std::size_t count_rollbacks(const Resources& remote, const Resources& base) {
    std::size_t n = 0;
    ResourceCursor in_base(base);
    for (const auto& [id, r] : remote) {
        const Resource* b = in_base.find(id);
        n += b && rolled_back(r.rev, b->rev) ? 1 : 0;
    }
    return n;
}

std::size_t count_local_files_to_delete(const std::vector<PlanEntry>& plan, const Resources& remote,
                                        const fs::path& root) {
    std::size_t n = 0;
    for (const auto& [id, action] : plan) {
        if (action != SyncAction::DeleteLocal) continue;
        const Resource* r = find(remote, id);
        if (!r) continue;
        // A refused path or a file already gone is not counted. The link itself is looked at, not
        // its target, so a dangling link still counts as a file.
        auto path = check_sync_path(root, r->path, false);
        std::error_code ec;
        if (path && fs::exists(fs::symlink_status(*path, ec))) ++n;
    }
    return n;
}

// A folder missing from `base` is new on this device, so its absence from the location is no
// deletion and it is left out.
std::vector<std::string> folders_gone_remotely(const std::set<std::string>& base,
                                               const std::set<std::string>& local,
                                               const std::set<std::string>& remote) {
    std::vector<std::string> out;
    for (const std::string& f : base)
        if (local.contains(f) && !remote.contains(f)) out.push_back(f);
    return out;
}

std::vector<std::string> set_difference(const std::set<std::string>& a,
                                        const std::set<std::string>& b) {
    std::vector<std::string> out;
    for (const std::string& f : a)
        if (!b.contains(f)) out.push_back(f);
    return out;
}

std::string conflict_copy_rel(const fs::path& root, std::string_view note_path,
                              std::string_view device_id, std::string_view date) {
    const std::size_t slash = note_path.rfind('/');
    const bool has_folder = slash != std::string_view::npos;
    const std::string_view folder = has_folder ? note_path.substr(0, slash) : std::string_view{};
    std::string_view stem = has_folder ? note_path.substr(slash + 1) : note_path;
    std::string_view device = device_id.substr(0, std::min<std::size_t>(8, device_id.size()));
    // A first byte left out that has the form 10xxxxxx belongs to a character begun before the
    // cut, so bytes are dropped until the cut falls between characters.
    while (!device.empty() && device.size() < device_id.size() &&
           (static_cast<unsigned char>(device_id[device.size()]) & 0xC0) == 0x80)
        device.remove_suffix(1);  // never end inside a character
    const std::string suffix =
        " (conflict from device " + std::string(device) + ", " + std::string(date) + ")";
    if (is_note_file_name(stem)) stem.remove_suffix(3);
    // Stem and suffix share 196 bytes, not characters. With an 8-byte device and a 10-byte date
    // the suffix takes 44, which leaves 152 for the stem; ".md" and a number come on top.
    const std::size_t budget = suffix.size() > 196 ? 0 : 196 - suffix.size();
    if (stem.size() > budget) {
        // `stem[cut]` is in range because the stem is longer than the budget. Stepping back to a
        // lead byte drops a character that would not fit whole.
        std::size_t cut = budget;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem = stem.substr(0, cut);
    }
    const std::string base =
        (has_folder ? std::string(folder) + "/" : std::string{}) + std::string(stem) + suffix;
    std::string candidate = base + ".md";
    for (int n = 2; regular_file_at(root / candidate); ++n)
        candidate = base + " (" + std::to_string(n) + ").md";
    return candidate;
}

}  // namespace korvane::sync
