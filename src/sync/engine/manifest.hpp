// The sync manifest: one resource per synced note, the vault's folders and, in the base copy
// only, the ids no note declares. Read strictly from text or a parsed value; written pretty.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "base/json/json.hpp"

namespace korvane::sync {

struct Rev {
    std::uint64_t c = 0;
    std::string d;
    friend bool operator==(const Rev&, const Rev&) = default;
    // Newer is greater: by counter, then by device id byte by byte.
    friend auto operator<=>(const Rev& a, const Rev& b) {
        if (auto order = a.c <=> b.c; order != 0) return order;
        return a.d.compare(b.d) <=> 0;
    }
};

// The location went back to an older state (a restored backup): its counter is below the one
// both sides last agreed on.
inline bool rolled_back(const Rev& remote, const Rev& base) {
    return remote.c < base.c;
}

// A version made without seeing the one this device last agreed on: the same counter from
// another device only comes from a pass that ran at the same moment and whose manifest write
// replaced this device's. Neither of the two versions may silently win over the other.
inline bool concurrent(const Rev& remote, const Rev& base) {
    return remote.c == base.c && remote.d != base.d;
}

struct Resource {
    std::string id;
    std::string kind = "note";
    std::string path;
    std::string hash;
    Rev rev;
    bool deleted = false;
    std::optional<std::int64_t> deleted_at;
    // The latest change of each device that this version was made knowing of (device id to
    // counter, this version's own change included). Without it a location that let two writers
    // through can hand back a version, with a higher counter, that never saw this device's last
    // one. Devices that do not know the member drop it, and then the counters decide as before.
    std::map<std::string, std::uint64_t> seen;
    friend bool operator==(const Resource&, const Resource&) = default;
};

// How the location's version of a note stands to the version this device last agreed on.
enum class Lineage {
    Newer,  // made knowing of the agreed version
    Older,  // the agreed version knew of it: the location went back
    Apart,  // made without knowing of the agreed version, which may exist nowhere else now
};

inline Lineage lineage(const Resource& remote, const Resource& base) {
    if (remote.seen.empty() || base.seen.empty()) {
        if (rolled_back(remote.rev, base.rev)) return Lineage::Older;
        return concurrent(remote.rev, base.rev) ? Lineage::Apart : Lineage::Newer;
    }
    auto knows = [](const Resource& a, const Resource& b) {
        for (const auto& [device, c] : b.seen) {
            auto it = a.seen.find(device);
            if (it == a.seen.end() || it->second < c) return false;
        }
        return true;
    };
    if (knows(remote, base)) return Lineage::Newer;
    return knows(base, remote) ? Lineage::Older : Lineage::Apart;
}

struct Manifest {
    std::uint32_t version = 1;
    std::map<std::string, Resource> resources;
    std::set<std::string> folders;
    std::set<std::string> unplaced;
    // Base copy only: notes whose record here is older than a version this device made and
    // another device may hold (its manifest write was lost, or its pass stopped before the base
    // was replaced), with the highest counter this device gave them. This is no knowledge of
    // that version, only the counter the next change must count past. The base file keeps it
    // as a member of its own (`made`), which the manifest's own reader passes over.
    std::map<std::string, std::uint64_t> made;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The counter of this device's latest change that `r` knows of (0 when none).
inline std::uint64_t own_counter(const Resource& r, const std::string& device_id) {
    if (auto it = r.seen.find(device_id); it != r.seen.end()) return it->second;
    return r.rev.d == device_id ? r.rev.c : 0;
}

// The counter this device's next change of note `id` must count past, beyond what its record
// knows.
inline std::uint64_t made_floor(const Manifest& base, const std::string& id) {
    auto it = base.made.find(id);
    return it == base.made.end() ? 0 : it->second;
}

KORVANE_JSON_RECORD(Rev,
                    json::record<Rev>("Rev", json::field("c", &Rev::c), json::field("d", &Rev::d)));
KORVANE_JSON_RECORD(Resource,
                    json::record<Resource>(
                        "Resource", json::field("id", &Resource::id),
                        json::field("kind", &Resource::kind), json::field("path", &Resource::path),
                        json::field("hash", &Resource::hash), json::field("rev", &Resource::rev),
                        json::field("deleted", &Resource::deleted, json::defaulted),
                        json::field("deletedAt", &Resource::deleted_at, json::omit_empty),
                        json::field("seen", &Resource::seen, json::defaulted | json::omit_empty)));
KORVANE_JSON_RECORD(Manifest,
                    json::record<Manifest>("Manifest", json::field("version", &Manifest::version),
                                           json::field("resources", &Manifest::resources),
                                           json::field("folders", &Manifest::folders),
                                           json::field("unplaced", &Manifest::unplaced,
                                                       json::defaulted | json::omit_empty)));

// Errors are the reader's text; from text they end in " at line L column C".
Result<Manifest> deserialize_manifest(std::string_view text);
Result<Manifest> deserialize_manifest_value(const json::Value& value);
std::string serialize_manifest_pretty(const Manifest& manifest);
// About the size of that text, to reserve for it.
std::size_t pretty_size_estimate(const Manifest& manifest);

// Finds records by id, stepping forward from the last one found when ids come in ascending
// order, as a pass asks for every id of the vault: a search from the top of the tree for each
// would miss the cache at every level. Any other order is answered by a search.
template <class Resources>
class ResourceCursor {
    using Iterator = decltype(std::declval<Resources&>().begin());
    using Record = std::remove_reference_t<decltype((std::declval<Iterator>()->second))>;

  public:
    explicit ResourceCursor(Resources& resources) : resources_(resources), at_(resources.begin()) {}

    Record* find(const std::string& id) {
        if (at_ != resources_.begin() && !(std::prev(at_)->first < id)) {
            auto it = resources_.find(id);
            return it == resources_.end() ? nullptr : &it->second;
        }
        while (at_ != resources_.end() && at_->first < id) ++at_;
        return at_ != resources_.end() && at_->first == id ? &at_->second : nullptr;
    }

    // The record's node taken out of the map (an empty handle when it holds none), for a map
    // the caller owns and gives up record by record.
    auto extract(const std::string& id) {
        Record* found = find(id);
        if (!found) return typename std::remove_const_t<Resources>::node_type{};
        if (at_ != resources_.end() && &at_->second == found) return resources_.extract(at_++);
        return resources_.extract(id);
    }

  private:
    Resources& resources_;
    Iterator at_;
};

inline bool is_live(const Resource& r) {
    return !r.deleted;
}

}  // namespace korvane::sync
