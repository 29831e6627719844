// The JSON records exchanged with Korvane Cloud. Readers skip unknown keys and refuse repeated
// ones; integers must be whole, non-negative and within their width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "cloud/kdf.hpp"

namespace korvane::cloud {

// The account as both MeResponse and SessionResponse carry it. The three key fields are optional,
// so test each before decoding it.
struct UserInfo {
    std::string id;
    std::string email;
    std::string state;
    std::string lang;
    std::optional<std::string> public_key;
    // The sealed secret key that unlock_user_secret_key opens. Wrapping binds it to the user id,
    // so pass the id of this same record.
    std::optional<std::string> wrapped_sk_pw;
    std::optional<std::string> wrapped_sk_recovery;
};
// The quoted names are the JSON keys and stand apart from the member names: a member can be
// renamed freely, but changing a quoted name breaks the exchange. Only lang is marked defaulted.
KORVANE_JSON_RECORD(UserInfo,
                    json::record<UserInfo>("UserInfo", json::field("id", &UserInfo::id),
                                           json::field("email", &UserInfo::email),
                                           json::field("state", &UserInfo::state),
                                           json::field("lang", &UserInfo::lang, json::defaulted),
                                           json::field("public_key", &UserInfo::public_key),
                                           json::field("wrapped_sk_pw", &UserInfo::wrapped_sk_pw),
                                           json::field("wrapped_sk_recovery",
                                                       &UserInfo::wrapped_sk_recovery)));

struct VaultSummary {
    std::string id;
    // Part of what a grant is bound to: one sealed for generation 3 does not open when 4 is
    // passed.
    std::uint64_t generation = 0;
    std::string role;
    std::string status;
    // Unsigned, so compare before subtracting: a quota of 100 less 120 used wraps to a huge
    // number.
    std::uint64_t used_bytes = 0;
    std::uint64_t quota_bytes = 0;
    // Compares all six members, so a change in used_bytes alone makes two summaries unequal.
    friend bool operator==(const VaultSummary&, const VaultSummary&) = default;
};
KORVANE_JSON_RECORD(VaultSummary,
                    json::record<VaultSummary>("VaultSummary", json::field("id", &VaultSummary::id),
                                               json::field("generation", &VaultSummary::generation),
                                               json::field("role", &VaultSummary::role),
                                               json::field("status", &VaultSummary::status),
                                               json::field("used_bytes", &VaultSummary::used_bytes),
                                               json::field("quota_bytes",
                                                           &VaultSummary::quota_bytes)));

// Opening either grant takes a vault id and generation, which this record holds only in vault, so
// test vault first.
struct MeResponse {
    UserInfo user;
    std::string state;
    std::optional<VaultSummary> vault;
    std::optional<std::string> self_grant;
    // Input for open_member_grant, which also needs owner_pk, decoded, and the pinned owner key to
    // compare it with.
    std::optional<std::string> pending_member_grant;
    std::optional<std::string> owner_pk;
    // Marked defaulted below: an answer without the key leaves 0.
    std::uint32_t pending_approvals_count = 0;
};
KORVANE_JSON_RECORD(
    MeResponse,
    json::record<MeResponse>("MeResponse", json::field("user", &MeResponse::user),
                             json::field("state", &MeResponse::state),
                             json::field("vault", &MeResponse::vault),
                             json::field("self_grant", &MeResponse::self_grant),
                             json::field("pending_member_grant", &MeResponse::pending_member_grant),
                             json::field("owner_pk", &MeResponse::owner_pk),
                             json::field("pending_approvals_count",
                                         &MeResponse::pending_approvals_count, json::defaulted)));

// Written with its keys in ascending byte order, as every body built as a JSON map.
KORVANE_JSON_RECORD(KdfParams,
                    json::record<KdfParams>("KdfParams", json::field("alg", &KdfParams::alg),
                                            json::field("m", &KdfParams::m),
                                            json::field("p", &KdfParams::p),
                                            json::field("t", &KdfParams::t),
                                            json::field("v", &KdfParams::v)));

// What a login needs before its keys can be derived. The parameters come from the service, so
// derive_master_key checks them first: m=1024 outside test mode is refused before any hashing.
struct PreloginResponse {
    std::string salt;
    KdfParams kdf;
};
KORVANE_JSON_RECORD(PreloginResponse,
                    json::record<PreloginResponse>("PreloginResponse",
                                                   json::field("salt", &PreloginResponse::salt),
                                                   json::field("kdf", &PreloginResponse::kdf)));

// One member waiting for a grant. create_member_grant takes member_id as text, but public_key only
// once decoded to 32 bytes.
struct PendingGrantItem {
    std::string member_id;
    std::string email;
    std::string public_key;
    // The service's own statement; this record holds no earlier key to compare with.
    bool key_changed = false;
};
KORVANE_JSON_RECORD(PendingGrantItem,
                    json::record<PendingGrantItem>(
                        "PendingGrantItem", json::field("member_id", &PendingGrantItem::member_id),
                        json::field("email", &PendingGrantItem::email),
                        json::field("public_key", &PendingGrantItem::public_key),
                        json::field("key_changed", &PendingGrantItem::key_changed)));

// The list is marked defaulted, so a missing key and an empty list look the same to the caller.
struct PendingGrantsWrapper {
    std::vector<PendingGrantItem> pending;
};
KORVANE_JSON_RECORD(PendingGrantsWrapper,
                    json::record<PendingGrantsWrapper>(
                        "PendingGrantsWrapper",
                        json::field("pending", &PendingGrantsWrapper::pending, json::defaulted)));

// The counts are 64-bit, so limits of 4 GiB and more fit.
struct AppLatestLimits {
    std::uint64_t max_blob_bytes = 0;
    std::uint64_t max_manifest_bytes = 0;
};
KORVANE_JSON_RECORD(AppLatestLimits,
                    json::record<AppLatestLimits>(
                        "AppLatestLimits",
                        json::field("max_blob_bytes", &AppLatestLimits::max_blob_bytes),
                        json::field("max_manifest_bytes", &AppLatestLimits::max_manifest_bytes)));

// The latest published version; `downloads` is passed on as the service sent it.
struct AppLatestResponse {
    std::string version;
    std::string display;
    std::string date;
    AppLatestLimits limits;
    // Kept as raw JSON, so its shape is not checked here and a user of it must test the type
    // first.
    json::Value downloads;
    // Spelled like its JSON key; stays false when the key is missing.
    bool testBuild = false;
};
KORVANE_JSON_RECORD(AppLatestResponse,
                    json::record<AppLatestResponse>(
                        "AppLatestResponse", json::field("version", &AppLatestResponse::version),
                        json::field("display", &AppLatestResponse::display),
                        json::field("date", &AppLatestResponse::date),
                        json::field("limits", &AppLatestResponse::limits),
                        json::field("downloads", &AppLatestResponse::downloads, json::defaulted),
                        json::field("testBuild", &AppLatestResponse::testBuild, json::defaulted)));

// device_to_json writes the same two keys by hand, so a new field has to be added in both places.
struct DeviceInfo {
    std::string name;
    std::string platform;
};
KORVANE_JSON_RECORD(DeviceInfo,
                    json::record<DeviceInfo>("DeviceInfo", json::field("name", &DeviceInfo::name),
                                             json::field("platform", &DeviceInfo::platform)));

// Carries the whole user, wrapped keys included, so a login can go on to unlock the secret key
// without a second request.
struct SessionResponse {
    std::string access;
    std::string refresh;
    UserInfo user;
};
KORVANE_JSON_RECORD(SessionResponse,
                    json::record<SessionResponse>("SessionResponse",
                                                  json::field("access", &SessionResponse::access),
                                                  json::field("refresh", &SessionResponse::refresh),
                                                  json::field("user", &SessionResponse::user)));

// Both tokens come back, without the user; neither is optional, so replace the stored pair
// together.
struct RefreshResponse {
    std::string access;
    std::string refresh;
};
KORVANE_JSON_RECORD(RefreshResponse,
                    json::record<RefreshResponse>("RefreshResponse",
                                                  json::field("access", &RefreshResponse::access),
                                                  json::field("refresh",
                                                              &RefreshResponse::refresh)));

// Must produce the same five keys as the KdfParams record above, which reads them back inside
// PreloginResponse.
json::Value kdf_params_to_json(const KdfParams& params);
json::Value device_to_json(const DeviceInfo& device);

}  // namespace korvane::cloud
