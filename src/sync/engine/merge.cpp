/*
 * Settles each id by weighing this device's record and the location's against the base both last
 * agreed on, then settles folders by membership alone. Ascending ids let the cursors step forward;
 * another order merges the same, only slower. The result's `unplaced` and `made` stay empty for
 * the caller.
 */
#include "sync/engine/merge.hpp"

namespace korvane::sync {

namespace {

// Ignores `deleted`: a tombstone that kept its note's hash and path counts as unchanged.
bool same_content(const Resource& a, const Resource& b) {
    return a.hash == b.hash && a.path == b.path;
}

const Resource* choose(const Resource* p, const Resource* q, const Resource* b) {
    if (!p || !q) return p ? p : q;
    // Equal revisions keep the local record.
    auto pick = [&] { return p->rev < q->rev ? q : p; };
    if (!b) return pick();
    const Lineage from = lineage(*q, *b);
    if (b->deleted) return from == Lineage::Older ? p : pick();
    const bool p_changed = !same_content(*p, *b);
    if (same_content(*q, *b)) return p_changed ? p : pick();
    // Without seen maps, base and local at 5/"a" against 5/"b" is Apart, so the revisions decide
    // and "b" wins.
    if (!p_changed) return from != Lineage::Newer ? pick() : q;
    return from == Lineage::Older ? p : pick();
}

}  // namespace

Manifest merge_manifests(Manifest local, const Manifest& remote, const Manifest& base,
                         const std::vector<std::string>& ids,
                         const std::set<std::string>& held_back, std::int64_t now) {
    Manifest out;
    ResourceCursor in_local(local.resources);
    ResourceCursor in_remote(remote.resources), in_base(base.resources);
    for (const std::string& id : ids) {
        Resource* l = in_local.find(id);
        const Resource* r = in_remote.find(id);
        const Resource* b = in_base.find(id);
        const Resource* chosen = nullptr;
        if (held_back.contains(id))
            chosen = l ? l : b ? b : r;
        else
            chosen = choose(l, r, b);
        // `ids` is in order, so each record goes at the end.
        if (chosen == l && l)
            out.resources.insert(out.resources.end(), in_local.extract(id));
        else if (chosen)
            out.resources.emplace_hint(out.resources.end(), id, *chosen);
    }
    for (auto it = out.resources.begin(); it != out.resources.end();) {
        Resource& r = it->second;
        if (r.deleted && !r.deleted_at) r.deleted_at = now;
        // A deletion dated ahead of this clock stays. The wide subtraction keeps a hugely negative
        // date from overflowing.
        if (r.deleted && *r.deleted_at <= now &&
            static_cast<__int128>(now) - *r.deleted_at > kTombstoneLifetimeSecs)
            it = out.resources.erase(it);
        else
            ++it;
    }
    std::set<std::string> all = local.folders;
    all.insert(remote.folders.begin(), remote.folders.end());
    for (const std::string& f : all) {
        // A folder in the base but gone from either side is dropped; one new on either side stays.
        if (!base.folders.contains(f) || (local.folders.contains(f) && remote.folders.contains(f)))
            out.folders.insert(f);
    }
    return out;
}

}  // namespace korvane::sync
