// What the cloud client needs of the credential store: read, write and delete one entry named by
// its kind and an optional identifier ("cloud:vault" with "{vault id}:{generation}").
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvane::cloud {

inline constexpr std::string_view kRefreshKind = "cloud:refresh";
inline constexpr std::string_view kUserSkKind = "cloud:user_sk";
inline constexpr std::string_view kVaultKeyKind = "cloud:vault";
inline constexpr std::string_view kPinsKind = "cloud:pins";

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // None when the entry does not exist.
    virtual Result<std::optional<std::string>> read(std::string_view kind, std::string_view id) = 0;
    virtual Status write(std::string_view kind, std::string_view id, std::string_view text) = 0;
    // A missing entry is no error.
    virtual Status remove(std::string_view kind, std::string_view id) = 0;
};

// The store for tests and for a machine without a secret service; values live in this process.
class MemoryCredentialStore : public CredentialStore {
  public:
    Result<std::optional<std::string>> read(std::string_view kind, std::string_view id) override;
    Status write(std::string_view kind, std::string_view id, std::string_view text) override;
    Status remove(std::string_view kind, std::string_view id) override;

    // Makes every later operation fail with `Sync` and this text (or work again when empty).
    void fail_with(std::string text);
    std::map<std::string, std::string> entries() const;

  private:
    mutable std::mutex mu_;
    std::map<std::string, std::string> entries_;
    std::string failure_;
};

// The store of the running application: the system keyring, through the credential layer of
// the operating-system module. Every call blocks on the keyring.
class SystemCredentialStore final : public CredentialStore {
  public:
    Result<std::optional<std::string>> read(std::string_view kind, std::string_view id) override;
    Status write(std::string_view kind, std::string_view id, std::string_view text) override;
    Status remove(std::string_view kind, std::string_view id) override;
};

// The entry's user name: the kind, or "{kind}:{id}".
std::string credential_name(std::string_view kind, std::string_view id);

}  // namespace korvane::cloud
