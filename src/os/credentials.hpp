// Secrets of sync targets and of the cloud account, kept in the system keyring (Secret Service
// through libsecret) under one service name. Values too long for one entry are split into parts
// behind a marker entry; an entry that cannot be decoded reads as absent. Every call blocks on the
// keyring: callers on the runtime run them on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::os {

inline constexpr std::string_view kCredentialService = "com.korvane.app.sync";
inline constexpr std::string_view kChunkMarker = "korvane-chunked:v1:";
inline constexpr std::size_t kChunkUnits = 1200;  // UTF-16 code units per part
inline constexpr std::size_t kMaxChunks = 64;

// Declaration order is the stored order.
enum class CredentialKind : std::uint8_t {
    Webdav,
    Dropbox,
    Google,
    CloudRefresh,
    CloudUserSk,
    CloudVaultKey,
    CloudPins,
};

// "webdav", "cloud:refresh", ...: the prefix of the entry names.
std::string_view credential_kind_name(CredentialKind kind);
// "{kind name}" for an empty identifier, else "{kind name}:{identifier}".
std::string credential_entry_name(CredentialKind kind, std::string_view identifier);

// One keyring entry, addressed by its entry name. Failures carry the keyring's own text.
class SecretBackend {
  public:
    struct Stored {
        enum class State { Found, Missing, Undecodable };
        State state = State::Missing;
        std::string value;
    };
    struct Failure {
        enum class Stage { Open, Operation };
        Stage stage = Stage::Operation;
        std::string text;
    };
    template <class T>
    using Outcome = std::expected<T, Failure>;

    virtual ~SecretBackend() = default;
    virtual Outcome<Stored> get(const std::string& entry) = 0;
    virtual Outcome<void> set(const std::string& entry, const std::string& value) = 0;
    // True when an entry was there to remove.
    virtual Outcome<bool> remove(const std::string& entry) = 0;
};

// The Secret Service backend (the default).
std::shared_ptr<SecretBackend> keyring_backend();

// A process-local backend for tests: a map of entries, with a switch that makes the next
// reads answer as undecodable and a switch that fails every call.
class MemorySecretBackend final : public SecretBackend {
  public:
    Outcome<Stored> get(const std::string& entry) override;
    Outcome<void> set(const std::string& entry, const std::string& value) override;
    Outcome<bool> remove(const std::string& entry) override;

    void put_undecodable(const std::string& entry);
    void fail_with(std::optional<Failure> failure);
    std::vector<std::string> entries() const;  // sorted

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_ = make_impl();
    static std::shared_ptr<Impl> make_impl();
};

// The backend every credential call goes through; replaced by tests.
std::shared_ptr<SecretBackend> credential_backend();
void set_credential_backend_for_testing(std::shared_ptr<SecretBackend> backend);

// Single entries.
Result<std::optional<std::string>> os_secret_read(CredentialKind kind, std::string_view identifier);
Status os_secret_write(CredentialKind kind, std::string_view identifier, std::string_view value);
Result<bool> os_secret_exists(CredentialKind kind, std::string_view identifier);
Status os_secret_delete(CredentialKind kind, std::string_view identifier);

// Whole values, chunked as needed.
Result<std::optional<std::string>> credential_read(CredentialKind kind,
                                                   std::string_view identifier);
Status credential_write(CredentialKind kind, std::string_view identifier, std::string_view value);
Status credential_delete(CredentialKind kind, std::string_view identifier);
// `credential_write` for values of at most 1 KiB.
Status write_cloud_secret(CredentialKind kind, std::string_view identifier, std::string_view value);
// Whether the value's own entry can be read (its parts are not looked at).
inline Result<bool> open_credential_entry(CredentialKind kind, std::string_view identifier) {
    return os_secret_exists(kind, identifier);
}

// The pieces a value is stored in: at most 1,200 UTF-16 units each, never splitting a character.
std::vector<std::string> split_credential_chunks(std::string_view value);
// The part count of a marker value, or none for an ordinary secret.
std::optional<std::size_t> parse_chunk_marker(std::string_view value);

}  // namespace korvane::os
