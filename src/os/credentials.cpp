/*
 * Stores credentials as named entries in a replaceable secret backend, the system keyring unless
 * another is set. The os_secret functions handle one entry each, and the credential functions
 * build whole values on them. A value too long for one entry is split into numbered parts, and its
 * own entry then holds a marker with their count. Reading follows that marker, and writing or
 * deleting also clears parts left over from a longer value. Access to the backend in use is
 * guarded by one mutex, held only while the pointer is fetched or replaced, not during keyring
 * calls.
 */
#include "os/credentials.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace korvane::os {
namespace {

constexpr std::string_view kKeyring = "the system keyring";

// The name used in log lines. Entry names come from credential_kind_name instead, so changing a
// text here does not affect stored credentials.
std::string_view kind_variant(CredentialKind kind) {
    switch (kind) {
        case CredentialKind::Webdav:
            return "Webdav";
        case CredentialKind::Dropbox:
            return "Dropbox";
        case CredentialKind::Google:
            return "Google";
        case CredentialKind::CloudRefresh:
            return "CloudRefresh";
        case CredentialKind::CloudUserSk:
            return "CloudUserSk";
        case CredentialKind::CloudVaultKey:
            return "CloudVaultKey";
        case CredentialKind::CloudPins:
            return "CloudPins";
    }
    return "Unknown";
}

// A failure to open the keyring gets its own message and ignores `doing`, since the operation
// itself was never reached. Otherwise `doing` is put directly before the failure's text, so it
// must bring its own ": ".
CoreError store_error(const SecretBackend::Failure& failure, std::string_view doing) {
    if (failure.stage == SecretBackend::Failure::Stage::Open)
        return CoreError{ErrorKind::Sync,
                         "Could not open " + std::string(kKeyring) + ": " + failure.text, 0};
    return CoreError{ErrorKind::Sync, std::string(doing) + failure.text, 0};
}

const std::string kReadFailed = "Could not read " + std::string(kKeyring) + ": ";
const std::string kWriteFailed = "Could not write to " + std::string(kKeyring) + ": ";
const std::string kRemoveFailed = "Could not remove the credential: ";

// Parts count from 1: identifier "me" with i = 2 gives "me#part2", which for Dropbox becomes the
// entry "dropbox:me#part2".
std::string part_identifier(std::string_view identifier, std::size_t i) {
    return std::string(identifier) + "#part" + std::to_string(i);
}

// A function-local static is built on first use, so the lock works even when called while other
// files' globals are still being set up.
std::mutex& backend_mutex() {
    static std::mutex m;
    return m;
}
// Returns a reference to the shared slot itself, so callers must hold backend_mutex while they
// read or assign it.
std::shared_ptr<SecretBackend>& backend_slot() {
    static std::shared_ptr<SecretBackend> slot;
    return slot;
}

// Removes the parts from `first` on for as long as they exist, so that parts left behind by a
// longer earlier value (or by a write that failed half-way) never linger in the keyring.
Status remove_parts_from(CredentialKind kind, std::string_view identifier, std::size_t first) {
    auto backend = credential_backend();
    for (std::size_t i = first; i <= kMaxChunks; ++i) {
        auto removed = backend->remove(credential_entry_name(kind, part_identifier(identifier, i)));
        if (!removed) return std::unexpected(store_error(removed.error(), kRemoveFailed));
        // Parts are numbered without gaps, so the first absent one ends the sweep. With parts 1 to
        // 4 stored and `first` 3, parts 3 and 4 are removed and the loop stops at 5.
        if (!*removed) break;
    }
    return {};
}

}  // namespace

// These texts begin the names of stored entries. Changing one would leave credentials saved under
// the old name unfound.
std::string_view credential_kind_name(CredentialKind kind) {
    switch (kind) {
        case CredentialKind::Webdav:
            return "webdav";
        case CredentialKind::Dropbox:
            return "dropbox";
        case CredentialKind::Google:
            return "google";
        case CredentialKind::CloudRefresh:
            return "cloud:refresh";
        case CredentialKind::CloudUserSk:
            return "cloud:user_sk";
        case CredentialKind::CloudVaultKey:
            return "cloud:vault";
        case CredentialKind::CloudPins:
            return "cloud:pins";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new kind is not handled above.
    return "unknown";
}

// Gives "dropbox:me" for identifier "me", and plain "dropbox" with no colon for an empty
// identifier.
std::string credential_entry_name(CredentialKind kind, std::string_view identifier) {
    std::string name(credential_kind_name(kind));
    if (!identifier.empty()) {
        name += ':';
        name += identifier;
    }
    return name;
}

// ---- the in-memory backend

struct MemorySecretBackend::Impl {
    // Mutable because entries() is const and still has to lock.
    mutable std::mutex mutex;
    std::map<std::string, Stored> entries;
    // While set, get, set and remove all return this failure and leave the entries untouched.
    // put_undecodable and entries() ignore it.
    std::optional<Failure> failure;
};

std::shared_ptr<MemorySecretBackend::Impl> MemorySecretBackend::make_impl() {
    return std::make_shared<Impl>();
}

SecretBackend::Outcome<SecretBackend::Stored> MemorySecretBackend::get(const std::string& entry) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failure) return std::unexpected(*impl_->failure);
    auto it = impl_->entries.find(entry);
    // An absent entry is a successful outcome, kept apart from a backend failure.
    if (it == impl_->entries.end()) return Stored{};
    return it->second;
}

SecretBackend::Outcome<void> MemorySecretBackend::set(const std::string& entry,
                                                      const std::string& value) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failure) return std::unexpected(*impl_->failure);
    impl_->entries[entry] = Stored{Stored::State::Found, value};
    return {};
}

SecretBackend::Outcome<bool> MemorySecretBackend::remove(const std::string& entry) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failure) return std::unexpected(*impl_->failure);
    // False means there was nothing to remove, which is not an error; remove_parts_from relies on
    // it to know where the parts end.
    return impl_->entries.erase(entry) > 0;
}

// Replaces any value under this name with one that get reports as undecodable, which leads
// os_secret_read into its recovery branch.
void MemorySecretBackend::put_undecodable(const std::string& entry) {
    std::lock_guard lock(impl_->mutex);
    impl_->entries[entry] = Stored{Stored::State::Undecodable, {}};
}

void MemorySecretBackend::fail_with(std::optional<Failure> failure) {
    std::lock_guard lock(impl_->mutex);
    impl_->failure = std::move(failure);
}

std::vector<std::string> MemorySecretBackend::entries() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    // The map keeps its keys sorted, so names come out in order whatever the order of writing.
    for (const auto& [name, stored] : impl_->entries) out.push_back(name);
    return out;
}

// ---- the backend in use

std::shared_ptr<SecretBackend> credential_backend() {
    // The keyring backend is made on the first call and then reused. The caller gets its own
    // shared pointer, so a backend replaced meanwhile stays alive until that caller is done.
    std::lock_guard lock(backend_mutex());
    if (!backend_slot()) backend_slot() = keyring_backend();
    return backend_slot();
}

// Passing null empties the slot, and the next credential_backend call goes back to the keyring.
void set_credential_backend_for_testing(std::shared_ptr<SecretBackend> backend) {
    std::lock_guard lock(backend_mutex());
    backend_slot() = std::move(backend);
}

// ---- single entries

Result<std::optional<std::string>> os_secret_read(CredentialKind kind,
                                                  std::string_view identifier) {
    // One pointer serves the whole call, so an undecodable entry is removed from the same backend
    // it was read from.
    auto backend = credential_backend();
    std::string entry = credential_entry_name(kind, identifier);
    auto stored = backend->get(entry);
    if (!stored) return std::unexpected(store_error(stored.error(), kReadFailed));
    switch (stored->state) {
        case SecretBackend::Stored::State::Found:
            return std::optional<std::string>(std::move(stored->value));
        case SecretBackend::Stored::State::Missing:
            return std::optional<std::string>();
        case SecretBackend::Stored::State::Undecodable:
            break;
    }
    // Pins are not dropped silently: the entry stays and the caller gets KeyChanged, because an
    // empty answer would look the same as never having stored any.
    if (kind == CredentialKind::CloudPins)
        return fail(ErrorKind::KeyChanged,
                    "Trusted safety numbers could not be read. Verify them again.");
    // For the other kinds a read has a side effect: the undecodable entry is removed and the
    // caller sees no credential. The log names the kind only, not the identifier or value.
    spdlog::warn(
        "Credential for {} could not be decrypted; deleting corrupted entry and treating as "
        "signed out.",
        kind_variant(kind));
    (void)backend->remove(entry);
    return std::optional<std::string>();
}

// Writes one entry as given, without splitting it or clearing old parts; credential_write does
// both.
Status os_secret_write(CredentialKind kind, std::string_view identifier, std::string_view value) {
    auto done =
        credential_backend()->set(credential_entry_name(kind, identifier), std::string(value));
    if (!done) return std::unexpected(store_error(done.error(), kWriteFailed));
    return {};
}

Result<bool> os_secret_exists(CredentialKind kind, std::string_view identifier) {
    auto stored = credential_backend()->get(credential_entry_name(kind, identifier));
    if (!stored) return std::unexpected(store_error(stored.error(), kReadFailed));
    // An undecodable entry counts as absent, but unlike os_secret_read this does not remove it.
    // For a split value only the marker's entry is looked at, not the parts.
    return stored->state == SecretBackend::Stored::State::Found;
}

Status os_secret_delete(CredentialKind kind, std::string_view identifier) {
    auto removed = credential_backend()->remove(credential_entry_name(kind, identifier));
    if (!removed) return std::unexpected(store_error(removed.error(), kRemoveFailed));
    // Whether the entry existed is ignored, so deleting an absent one succeeds.
    return {};
}

// ---- whole values

std::vector<std::string> split_credential_chunks(std::string_view value) {
    // Cuts between characters, measuring in UTF-16 units and not bytes: "aé😀" takes 1 + 2 + 4 = 7
    // bytes but costs 1 + 1 + 2 = 4 units. No byte is dropped or changed, so joining the pieces in
    // order gives the value back.
    std::vector<std::string> pieces;
    std::string current;
    std::size_t units = 0;
    for (std::size_t i = 0; i < value.size();) {
        auto lead = static_cast<unsigned char>(value[i]);
        std::size_t len = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
        // A sequence cut short at the end of the value takes just the bytes that are left. A stray
        // continuation byte was given length 1 above, so the loop moves on for malformed input
        // too.
        len = std::min(len, value.size() - i);
        std::size_t cost = len == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
        // A four-byte character that meets a single free unit starts the next piece, so a piece
        // may end one unit below the limit.
        if (units + cost > kChunkUnits) {
            pieces.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is cleared before reuse.
            current.clear();
            units = 0;
        }
        current.append(value.substr(i, len));
        units += cost;
        i += len;
    }
    // An empty value still yields one empty piece, so callers can count on at least one.
    if (!current.empty() || pieces.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// Returns the count only for the marker prefix followed by nothing but digits; other text is an
// ordinary value.
std::optional<std::size_t> parse_chunk_marker(std::string_view value) {
    if (!value.starts_with(kChunkMarker) || value.size() == kChunkMarker.size())
        return std::nullopt;
    std::string_view digits = value.substr(kChunkMarker.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for 64 bits is reported through ec and also means no marker.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // A value of one piece is stored directly, so a count of 0 or 1 is not a marker, nor is one
    // above kMaxChunks.
    if (n < 2 || n > kMaxChunks) return std::nullopt;
    return static_cast<std::size_t>(n);
}

Result<std::optional<std::string>> credential_read(CredentialKind kind,
                                                   std::string_view identifier) {
    auto own = TRY(os_secret_read(kind, identifier));
    if (!own) return own;
    auto count = parse_chunk_marker(*own);
    if (!count) return own;
    std::string joined;
    for (std::size_t i = 1; i <= *count; ++i) {
        auto part = TRY(os_secret_read(kind, part_identifier(identifier, i)));
        // One missing part makes the whole credential absent, so a shortened secret is never
        // returned as if complete.
        if (!part) return std::optional<std::string>();
        joined += *part;
    }
    return std::optional<std::string>(std::move(joined));
}

Status credential_write(CredentialKind kind, std::string_view identifier, std::string_view value) {
    if (value.empty()) return fail(ErrorKind::Sync, "Refusing to store an empty credential.");
    std::vector<std::string> pieces = split_credential_chunks(value);
    // More parts than a marker can name could never be read back.
    if (pieces.size() > kMaxChunks)
        return fail(ErrorKind::Validation,
                    "The credential is too long to store (more than 76800 UTF-16 units).");
    // The value replaces any old marker first and the old parts go afterwards, so no marker is
    // left pointing at parts being removed.
    if (pieces.size() == 1) {
        TRY(os_secret_write(kind, identifier, value));
        return remove_parts_from(kind, identifier, 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i)
        TRY(os_secret_write(kind, part_identifier(identifier, i + 1), pieces[i]));
    // The marker is written after its parts, so once it is stored each part it counts has been
    // written. Going from five parts to three, the sweep below then starts at part 4.
    TRY(os_secret_write(kind, identifier,
                        std::string(kChunkMarker) + std::to_string(pieces.size())));
    return remove_parts_from(kind, identifier, pieces.size() + 1);
}

Status credential_delete(CredentialKind kind, std::string_view identifier) {
    std::size_t first_unknown = 1;
    // A failed read does not stop the delete. Undecodable pins, for instance, give an error here,
    // and removal goes on from part 1.
    if (auto own = os_secret_read(kind, identifier); own && *own) {
        if (auto count = parse_chunk_marker(**own)) {
            for (std::size_t i = 1; i <= *count; ++i)
                TRY(os_secret_delete(kind, part_identifier(identifier, i)));
            // Counted parts are deleted one by one even if some are absent, whereas the sweep
            // below stops at the first gap. With a count of 3 it starts at part 4.
            first_unknown = *count + 1;
        }
    }
    // Parts beyond the marker's count (from an interrupted write) go too.
    TRY(remove_parts_from(kind, identifier, first_unknown));
    // The main entry goes last, so if removing a part fails, the marker is still there to give the
    // count to a later attempt.
    return os_secret_delete(kind, identifier);
}

Status write_cloud_secret(CredentialKind kind, std::string_view identifier,
                          std::string_view value) {
    // Counts bytes, unlike the UTF-16 units used for splitting: 1024 bytes pass and 1025 fail
    // before anything is written.
    if (value.size() > 1024) return fail(ErrorKind::Validation, "Cloud secret exceeds 1 KiB limit");
    return credential_write(kind, identifier, value);
}

}  // namespace korvane::os
