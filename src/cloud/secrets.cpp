/*
 * Reads and writes the account's small texts in the credential store, each under a kind and an id.
 * A pin change reads the whole JSON object, alters one entry and writes everything back through
 * the size check; nothing here locks the store in between, so callers must keep such changes
 * apart. Unreadable pins stop the operation with an error, while an unreadable vault key index
 * merely counts as no list, since it only serves the clearing at sign-out.
 */
#include "cloud/secrets.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/json/json.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/encoding.hpp"
#include "config/config.hpp"

namespace korvane::cloud {
namespace {

// Shares its error kind with a real mismatch in check_member_pin, so damaged pins are not mistaken
// for a device that has none.
CoreError unreadable_pins() {
    return CoreError{ErrorKind::KeyChanged,
                     "Trusted safety numbers could not be read. Verify them again.", 0};
}

Status write_pins(CredentialStore& store, const Pins& pins) {
    return store_cloud_secret(store, kPinsKind, "", pins_to_json(pins));
}

std::optional<std::vector<std::string>> parse_text_array(std::string_view text) {
    auto list = json::read_text<std::vector<std::string>>(text);
    if (!list) return std::nullopt;
    return *list;
}

std::string text_array_json(const std::vector<std::string>& items) {
    return json::to_string(items);
}

}  // namespace

Status store_cloud_secret(CredentialStore& store, std::string_view kind, std::string_view id,
                          std::string_view text) {
    // Counts bytes and includes the limit: 1024 passes, 1025 fails. A refused text leaves the
    // earlier entry in place. For pins the JSON punctuation counts too.
    if (text.size() > kCloudSecretLimit)
        return fail(ErrorKind::Validation, "Cloud secret exceeds 1 KiB limit");
    return store.write(kind, id, text);
}

Status store_user_secret_key(CredentialStore& store, std::string_view hex_key) {
    return store_cloud_secret(store, kUserSkKind, "", hex_key);
}

Result<Pins> parse_pins(std::string_view text) {
    // Blank text means no pins. Anything else must be an object holding only strings:
    // {"a":"1","b":2} is refused as a whole and does not yield just the pin for a.
    if (unicode::trim(text).empty()) return Pins{};
    // Repeated keys are kept as JSON readers do (the last one wins); only the shape matters here.
    auto value = json::parse(text);
    if (!value) return std::unexpected(unreadable_pins());
    const auto* object = value->get<json::Object>();
    if (object == nullptr) return std::unexpected(unreadable_pins());
    Pins pins;
    for (const auto& [key, v] : *object) {
        const auto* s = v.get<std::string>();
        if (s == nullptr) return std::unexpected(unreadable_pins());
        pins[key] = *s;
    }
    return pins;
}

Result<Pins> read_pins(CredentialStore& store) {
    auto text = TRY(store.read(kPinsKind, ""));
    if (!text) return Pins{};
    return parse_pins(*text);
}

// An empty optional means the key has no pin; a failed read or unreadable pins come back as an
// error, so the two cases stay apart.
Result<std::optional<std::string>> get_pin(CredentialStore& store, std::string_view key) {
    const Pins pins = TRY(read_pins(store));
    auto it = pins.find(std::string(key));
    if (it == pins.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status set_pin(CredentialStore& store, std::string_view key, std::string_view value) {
    Pins pins = TRY(read_pins(store));
    pins[std::string(key)] = value;
    return write_pins(store, pins);
}

// Reads the entry itself instead of calling read_pins, so that a missing entry stays missing and
// is not created as an empty object.
Status remove_pin(CredentialStore& store, std::string_view key) {
    auto text = TRY(store.read(kPinsKind, ""));
    if (!text) return {};
    Pins pins = TRY(parse_pins(*text));
    pins.erase(std::string(key));
    return write_pins(store, pins);
}

// Pins recorded for another account are dropped altogether: `_account` u1 plus a member pin, bound
// to u2, leaves only `_account` u2. Pins with no `_account` yet are kept and become this user's.
// Nothing is stored here; the caller gets the changed map.
Pins bind_pins_to_account(Pins pins, std::string_view user_id) {
    auto it = pins.find("_account");
    if (it != pins.end() && it->second != user_id) pins.clear();
    pins["_account"] = user_id;
    return pins;
}

std::string pins_to_json(const Pins& pins) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    for (const auto& [k, v] : pins) {
        w.key(k);
        w.string(v);
    }
    w.end_object();
    return out;
}

std::string normalize_fingerprint(std::string_view text) {
    std::string out;
    for (char32_t c : utf8_to_u32_lossy(text)) {
        if (unicode::is_white_space(c)) continue;
        // Only ASCII letters change case, so "ab 12 cd" becomes "AB12CD". Other characters, dashes
        // included, stay and count in comparisons.
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        append_utf8(out, c);
    }
    return out;
}

// Accepts a key only if the fingerprint computed from its own bytes equals the expected one and,
// when a pin exists, that one too. Without a pin the expected fingerprint alone decides. It stores
// nothing, so pinning the returned key is up to the caller.
Result<PublicKey> check_member_pin(std::string_view key_text, std::string_view expected,
                                   const std::optional<std::string>& pinned) {
    const auto bytes = TRY(decode_base64_or_hex(key_text));
    // The copy below writes as many bytes as were decoded, so the length has to be settled first.
    if (bytes.size() != 32) return fail(ErrorKind::Validation, "Invalid member pk length");
    PublicKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    if (!check_public_key(key))
        return fail(ErrorKind::Validation, "Invalid non-contributory public key");
    const std::string fingerprint = key_fingerprint(key);
    const std::string normal = normalize_fingerprint(fingerprint);
    if (normalize_fingerprint(expected) != normal)
        return fail(ErrorKind::KeyChanged, "The member's key is not the one you verified.");
    if (pinned && normalize_fingerprint(*pinned) != normal)
        return fail(ErrorKind::KeyChanged,
                    fmt::format("Member public key changed from previously pinned {} to {}",
                                *pinned, fingerprint));
    return key;
}

// Only a failed read is reported. A list that cannot be parsed is replaced by one holding just
// this id, and an id already listed causes no write.
Status add_to_vault_keys_index(CredentialStore& store, std::string_view entry_id) {
    auto text = TRY(store.read(kPinsKind, kVaultKeysIndexId));
    std::vector<std::string> ids;
    if (text)
        if (auto parsed = parse_text_array(*text)) ids = std::move(*parsed);
    if (std::find(ids.begin(), ids.end(), entry_id) != ids.end()) return {};
    ids.emplace_back(entry_id);
    const std::string out = text_array_json(ids);
    // A list that no longer fits is left as it was: sign-out still removes the configured
    // vault's first generations.
    if (out.size() <= kCloudSecretLimit) (void)store.write(kPinsKind, kVaultKeysIndexId, out);
    return {};
}

void clear_cloud_secrets(CredentialStore& store,
                         const std::optional<std::filesystem::path>& app_dir) {
    (void)store.remove(kRefreshKind, "");
    (void)store.remove(kUserSkKind, "");
    // The ids are read before the index is removed, since the index is what names the entries to
    // delete.
    if (auto index = store.read(kPinsKind, kVaultKeysIndexId); index && *index) {
        if (auto ids = parse_text_array(**index))
            for (const std::string& id : *ids) (void)store.remove(kVaultKeyKind, id);
        (void)store.remove(kPinsKind, kVaultKeysIndexId);
    }
    if (!app_dir) return;
    // Held until the function returns, so that loading, changing and saving the configuration form
    // one step for others that take this lock.
    auto lock = lock_config();
    auto loaded = load_config(*app_dir);
    if (!loaded) return;
    AppConfig config = loaded->config;
    if (!config.sync.target) return;
    const auto* cloud = std::get_if<KorvaneCloudTarget>(&*config.sync.target);
    if (cloud == nullptr) return;
    // Also catches keys that did not fit in the index. The entries tried are generations 1 to 50;
    // later ones are removed only if the index lists them.
    for (int n = 1; n <= 50; ++n)
        (void)store.remove(kVaultKeyKind, vault_key_entry_id(cloud->vault_id, n));
    // `cloud` points into this optional, so the loop above must finish before the reset.
    config.sync.target.reset();
    (void)save_config(*app_dir, config);
}

// Storing and clearing must build the same id: vault abc, generation 3 is "abc:3".
std::string vault_key_entry_id(std::string_view vault_id, std::uint64_t generation) {
    return fmt::format("{}:{}", vault_id, generation);
}

}  // namespace korvane::cloud
