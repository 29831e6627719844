/*
 * Replaces the account's recovery key and saves its text to a file the user picks. A new key is
 * made only after the password has opened the account's wrapped secret key and that key equals the
 * one stored on this device. The service receives the secret key wrapped for recovery, while the
 * recovery key itself goes only to the caller as text. Saving is a separate command that gets the
 * text back as its argument.
 */
#include "base/text/utf8.hpp"
#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/labels.hpp"
#include "cloud/records.hpp"
#include "cloud/recovery.hpp"

namespace korvane::cloud {
namespace {

struct PasswordArgs {
    std::string password;
};
KORVANE_JSON_RECORD(PasswordArgs,
                    json::record<PasswordArgs>("PasswordArgs",
                                               json::field("password", &PasswordArgs::password)));

struct TextArgs {
    std::string text;
};
KORVANE_JSON_RECORD(TextArgs,
                    json::record<TextArgs>("TextArgs", json::field("text", &TextArgs::text)));

// Shared by both checks of `new_recovery_key`, so the message does not tell which of them failed.
CoreError wrong_password() {
    return CoreError{ErrorKind::Validation, "The password is not correct.", 0};
}

// Holds the session for the whole run: the password is proved, the stored key compared and the
// new recovery copy sent before anyone else uses the session.
Result<std::string> new_recovery_key(const CloudEnv& env, const PasswordArgs& args) {
    SecretString password = take_secret(args.password);
    auto lock = lock_session(env);
    CloudSession& session = session_of(env);
    const ApiClient client = TRY(session_access_token(session));
    // The email is dereferenced in the next call and selects the account's salt, so a session
    // without one must stop here.
    if (!session.email) return fail(ErrorKind::AuthRequired, "Not signed in");
    const PreloginResponse prelogin = TRY(api_prelogin(client, *session.email));
    std::vector<unsigned char> salt = TRY(hex_decode(prelogin.salt));
    const LoginKeys keys =
        TRY(derive_keys_blocking(env, password, std::move(salt), prelogin.kdf, "KDF failed: "));
    const MeResponse me = TRY(api_me(client));
    if (!me.user.wrapped_sk_pw)
        return fail(ErrorKind::Validation, "No user encryption key configured.");
    // The wrapped key opens only with the key derived from the right password, so a failure to
    // open is reported as a wrong password.
    auto opened = unwrap_secret_key_b64(keys.enc_key, *me.user.wrapped_sk_pw, me.user.id);
    if (!opened) return std::unexpected(wrong_password());

    auto stored = TRY(session.store->read(kUserSkKind, ""));
    if (!stored) return fail(ErrorKind::Sync, "User secret key not found in keychain.");
    SecretString stored_hex(std::move(*stored));
    const Key32 stored_key = TRY(parse_key_hex(stored_hex.str()));
    // The new recovery copy is made from the opened key, so it must be the same key this device
    // works with.
    if (!keys_equal(*opened, stored_key)) return std::unexpected(wrong_password());

    const Key32 recovery_key = random_key();
    const std::string text = recovery_key_to_text(recovery_key);
    // The recovery key does not wrap directly: a key derived from it under `kRecoveryLabel` does.
    // Recovery has to repeat the same derivation from the typed text.
    const Key32 wrap = hkdf_sha256(recovery_key, kRecoveryLabel);
    const std::string wrapped = TRY(wrap_secret_key_b64(wrap, *opened, me.user.id));
    net::HttpRequest request = api_request(client, "POST", "me/recovery-key");
    add_auth_headers(client, request);
    json_body(request, sorted_object({{"wrapped_sk_recovery", wrapped}}));
    // The text is returned only once the service has taken the new copy; otherwise the user could
    // keep a key that opens nothing.
    TRY(send_expect_ok(client, std::move(request), "update recovery key"));
    return json::to_string(json::Value(text));
}

// Calls `save_dialog` without testing it, which holds because `recovery_key_commands` registers
// this command only when a dialog is set. A cancelled dialog answers `null`, and nothing is
// written.
Result<std::string> save_recovery_key(const CloudEnv& env, const TextArgs& args) {
    const auto chosen = TRY(env.save_dialog({"Text Document", "txt", "korvane-recovery-key.txt"}));
    if (!chosen) return std::string(kCloudNull);
    // The user's file is replaced whole; the text goes out as its bytes, nothing added.
    const int failure = write_user_file(*chosen, args.text);
    if (failure != 0)
        return fail(ErrorKind::Io, "Failed to save recovery key: " + os_error_text(failure));
    // A path may hold bytes that are not valid UTF-8, which JSON text cannot carry, so the
    // returned path is for display and may differ from the real one.
    return json::to_string(json::Value(utf8_lossy(chosen->string())));
}

}  // namespace

std::vector<Command> recovery_key_commands(std::shared_ptr<const CloudEnv> env) {
    std::vector<Command> out{command<PasswordArgs>(
        {.name = "cloud_recovery_key_new", .needs_vault = false},
        [env](const CommandInput<PasswordArgs>& in) { return new_recovery_key(*env, in.args); })};
    // Without a dialog of the host there is nothing to save with, so the command is not offered.
    if (env->save_dialog)
        out.push_back(command<TextArgs>(
            {.name = "cloud_save_recovery_key", .needs_vault = false},
            [env](const CommandInput<TextArgs>& in) { return save_recovery_key(*env, in.args); }));
    return out;
}

}  // namespace korvane::cloud
