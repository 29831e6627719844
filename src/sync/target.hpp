// Sync targets as the commands receive them, their identity (which names the base manifests and
// decides whether a vault was already synced with a location) and the provider built for one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/sync_config.hpp"
#include "sync/provider.hpp"
#include "sync/providers/registry.hpp"

namespace korvane::sync {

// A target as a command argument: the one record, read under the name "SyncTarget".
struct TargetArg {
    SyncTarget value;
    friend bool operator==(const TargetArg&, const TargetArg&) = default;
};

// 16 lower-case hex digits: the start of SHA-256 over tag, normalised value and suffix.
std::string target_identity(const SyncTarget& target);

// Same kind and every field equal byte for byte.
bool sync_target_eq(const SyncTarget& a, const SyncTarget& b);

// The authority of the address (after any "://", up to '/', '?' or '#') holds an '@'.
bool url_has_user_info(std::string_view address);

// A new provider for `target`, a Korvane Cloud one through `cloud`. Kinds without a provider in
// this build (the cloud without a factory) fail with `Sync`.
Result<std::unique_ptr<SyncProvider>> build_provider(const SyncTarget& target,
                                                     const CloudProviderFactory& cloud = {});

}  // namespace korvane::sync

namespace korvane::json {

template <>
struct Codec<sync::TargetArg> {
    static constexpr auto desc = json_describe(Tag<SyncTarget>{}).named("SyncTarget");
    template <class Src>
    static Expected<void> read(Src& src, sync::TargetArg& out) {
        return detail::read_tagged(desc, src, out.value);
    }
    static void write(Writer& w, const sync::TargetArg& v) { Codec<SyncTarget>::write(w, v.value); }
};

}  // namespace korvane::json
