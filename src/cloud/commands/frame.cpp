/*
 * Supplies the steps that the account commands share: copying the session's client, deriving login
 * keys, sending a request with its status checked, writing a file the user chose, and keeping pins
 * and vault keys in the credential store. Failures that the caller must act on are returned, while
 * trouble with the key index or with posting a self-grant is only logged.
 */
#include "cloud/commands/frame.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cloud/credentials.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/records.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {

// The lock is held just for the copy. The copy shares the session's token cell, so it also sees a
// token renewed later.
ApiClient copy_client(const CloudEnv& env) {
    auto lock = lock_session(env);
    return session_of(env).client;
}

Result<LoginKeys> derive_keys_blocking(const CloudEnv& env, const SecretString& password,
                                       std::vector<unsigned char> salt, const KdfParams& params,
                                       std::string_view failure_prefix) {
    // Without a runtime the derivation runs on the calling thread; with one it runs as a blocking
    // task, and the caller still waits for it.
    if (env.runtime == nullptr) return derive_login_keys(password.str(), salt, params);
    auto task = env.runtime
                    ->spawn_blocking([password = SecretString(password), salt = std::move(salt),
                                      params]() mutable -> Result<Result<LoginKeys>> {
                        auto keys = derive_login_keys(password.str(), salt, params);
                        password = SecretString();  // the task's copy is wiped before release
                        return keys;
                    })
                    .wait();
    // The outer result fails only when the task itself did not complete.
    if (!task)
        return fail(ErrorKind::Sync, std::string(failure_prefix) + error_message(task.error()));
    // This is the derivation's own result; its error passes on without `failure_prefix`.
    return std::move(*task);
}

// The copy is made before the argument is wiped, so a second call on the same argument no longer
// yields the secret.
SecretString take_secret(const std::string& argument) {
    // The argument records are owned by the command's frame; only the reference is const.
    auto& owned = const_cast<std::string&>(argument);
    SecretString out(owned);
    wipe(owned);
    return out;
}

// Sorting by key makes the text independent of the order in which a caller lists the members.
// Equal keys would have no defined order, so each key should appear once.
json::Value sorted_object(json::Object members) {
    std::ranges::sort(members, {}, &json::Member::first);
    return json::Value(std::move(members));
}

Status send_expect_ok(const ApiClient& client, net::HttpRequest request, std::string_view label) {
    const auto reply = TRY(api_send(client, std::move(request), label));
    return decode_response(reply);
}

Result<net::HttpResponse> send_for_body(const ApiClient& client, net::HttpRequest request,
                                        std::string_view label) {
    auto reply = TRY(api_send(client, std::move(request), label));
    TRY(decode_response(reply));
    return reply;
}

// Returns 0, or the errno of the first step that failed.
int write_user_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int failure = fd < 0 ? errno : 0;
    for (std::size_t done = 0; failure == 0 && done < bytes.size();) {
        // A write may take only part of the data: if 4 of 10 bytes go out, the next pass starts at
        // offset 4 with 6 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            failure = errno;
        else
            done += static_cast<std::size_t>(n);
    }
    // Closing can report a late write error, so its result counts, but it must not replace an
    // earlier cause.
    if (fd >= 0 && ::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

void warn_account(std::string_view text) {
    spdlog::warn("[korvane_lib::cloud::commands] {}", text);
}

Status bind_pins_for_sign_in(CredentialStore& store, std::string_view user_id) {
    Pins pins = TRY(read_pins(store));
    // Has to run before the pins are bound again: once `_account` holds `user_id`, this test can
    // no longer tell that the account changed. Pins without that entry remove nothing.
    if (auto it = pins.find("_account"); it != pins.end() && it->second != user_id)
        (void)store.remove(kUserSkKind, "");
    return store_cloud_secret(store, kPinsKind, "",
                              pins_to_json(bind_pins_to_account(pins, user_id)));
}

Status store_vault_key(CredentialStore& store, const std::string& entry_id, const Key32& key) {
    SecretString hex(hex_lower(key.bytes));
    TRY(store_cloud_secret(store, kVaultKeyKind, entry_id, hex.str()));
    // The key itself is already stored, so an index failure is logged and the call still succeeds.
    // Writing the index first could list a key that was not saved.
    if (auto indexed = add_to_vault_keys_index(store, entry_id); !indexed)
        warn_account(fmt::format("Failed to record stored vault key index for {}: {}", entry_id,
                                 describe_error(indexed.error())));
    return {};
}

void post_self_grant(const ApiClient& client, std::uint64_t generation,
                     const std::string& self_grant, std::string_view failure_text) {
    net::HttpRequest request = api_request(client, "POST", "vault/self-grant");
    add_auth_headers(client, request);
    json_body(request, sorted_object({{"generation", generation}, {"self_grant", self_grant}}));
    if (auto posted = send_expect_ok(client, std::move(request), "post self grant"); !posted)
        warn_account(std::string(failure_text) + describe_error(posted.error()));
}

// Seals the locally stored vault key for `user_sk` and posts it, for the same vault and generation
// that the service reported. It returns quietly when there is no vault, no usable stored key, or
// nothing to repair.
void reseal_stale_self_grant(CredentialStore& store, const ApiClient& client, const MeResponse& me,
                             const Key32& user_sk) {
    if (!me.vault) return;
    const VaultSummary& vault = *me.vault;
    // The grant is opened only as a test. One that does not open with these values is treated like
    // a missing one and replaced below.
    if (me.self_grant &&
        open_self_grant(user_sk, *me.self_grant, vault.id, vault.generation, me.user.id))
        return;
    auto stored = store.read(kVaultKeyKind, vault_key_entry_id(vault.id, vault.generation));
    // Two checks are needed: the read itself can fail, or it can succeed and find no entry.
    if (!stored || !*stored) return;
    SecretString hex(std::move(**stored));
    auto vault_key = parse_key_hex(hex.str());
    if (!vault_key) return;
    auto self_grant =
        create_self_grant(user_sk, *vault_key, vault.id, vault.generation, me.user.id);
    if (!self_grant) return;
    post_self_grant(client, vault.generation, *self_grant,
                    "Failed to post the vault key sealed for the account's new key: ");
}

}  // namespace korvane::cloud
