/*
 * Sets a new password for an account with a verified one-time code, in one of two ways. With the
 * recovery key, the existing secret key is opened and sealed again under the new password, so the
 * key pair stays. Without it, a new key pair and a new recovery key replace the old ones, and the
 * new recovery key is returned for the user to keep. The checks and all the sealing come before
 * the request, so a failure in them leaves the account as it was.
 */
#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/labels.hpp"
#include "cloud/records.hpp"
#include "cloud/recovery.hpp"

namespace korvane::cloud {
namespace {

struct ResetArgs {
    std::string otp_token;
    std::string new_password;
    // Decides the course of the reset: present, the key pair is kept; absent, a new one is made.
    std::optional<std::string> recovery_key;
    // Needed with `recovery_key` and ignored without it.
    std::optional<std::string> wrapped_sk_recovery;
    std::optional<std::string> user_id;
};
KORVANE_JSON_RECORD(
    ResetArgs,
    json::record<ResetArgs>("ResetArgs", json::field("otpToken", &ResetArgs::otp_token),
                            json::field("newPassword", &ResetArgs::new_password),
                            json::field("recoveryKey", &ResetArgs::recovery_key),
                            json::field("wrappedSkRecoveryInput", &ResetArgs::wrapped_sk_recovery),
                            json::field("userId", &ResetArgs::user_id)));

// The id is the one the one-time code was verified for. The signed-in user may be another
// account, so the session's id is never a stand-in: keys bound to it could not be opened.
Result<std::string> reset_password(const CloudEnv& env, const ResetArgs& args) {
    SecretString password = take_secret(args.new_password);
    std::optional<SecretString> recovery_text;
    if (args.recovery_key) recovery_text = take_secret(*args.recovery_key);
    // The recovery key alone opens nothing; it needs the sealed copy of the secret key.
    if (recovery_text && !args.wrapped_sk_recovery)
        return fail(ErrorKind::Validation, "Recovery key provided without wrapped recovery blob");
    if (!args.user_id || args.user_id->empty())
        return fail(ErrorKind::Validation, "Cannot perform password reset: user_id is unknown");
    const std::string& user_id = *args.user_id;

    // A fresh salt goes with the new password, and both it and the KDF parameters are sent so that
    // a later sign-in can derive the same keys.
    std::array<unsigned char, 16> salt{};
    random_bytes(salt);
    const KdfParams params = new_key_kdf_params();
    const LoginKeys keys = TRY(
        derive_keys_blocking(env, password, std::vector<unsigned char>(salt.begin(), salt.end()),
                             params, "KDF task panicked: "));
    SecretString auth_hex(hex_lower(keys.auth_key.bytes));
    const ApiClient client = copy_client(env);

    // These four members are common to both courses; the branches below add the sealed keys.
    json::Object members{{"auth_key_hex", auth_hex.str()},
                         {"kdf", kdf_params_to_json(params)},
                         {"otp_token", args.otp_token},
                         {"salt", hex_lower(salt)}};
    std::optional<std::string> new_recovery_text;
    if (recovery_text) {
        // Opens the old copy with the same label and account id it was sealed with. If the text or
        // the copy does not fit, the call ends here and no request is sent.
        const Key32 recovery_key = TRY(decode_recovery_key(recovery_text->str()));
        const Key32 wrap = hkdf_sha256(recovery_key, kRecoveryLabel);
        const Key32 user_sk = TRY(unwrap_secret_key_b64(wrap, *args.wrapped_sk_recovery, user_id));
        // The public key and the recovery copy are left out, as neither changes: the user's
        // present recovery key stays in use.
        members.emplace_back("wrapped_sk_pw",
                             TRY(wrap_secret_key_b64(keys.enc_key, user_sk, user_id)));
    } else {
        const KeyPair pair = new_key_pair();
        const Key32 recovery_key = random_key();
        // Being set marks this course for the return below, where the text is handed to the user.
        new_recovery_text = recovery_key_to_text(recovery_key);
        const Key32 wrap = hkdf_sha256(recovery_key, kRecoveryLabel);
        members.emplace_back("public_key", hex_lower(pair.public_key));
        members.emplace_back("wrapped_sk_pw",
                             TRY(wrap_secret_key_b64(keys.enc_key, pair.secret_key, user_id)));
        members.emplace_back("wrapped_sk_recovery",
                             TRY(wrap_secret_key_b64(wrap, pair.secret_key, user_id)));
    }
    json::Value body = sorted_object(std::move(members));
    auto sent = api_password_reset(client, body);
    // The auth key sorts first among the members of either branch, which is why the front member
    // is wiped. This happens before `sent` is checked, so it is wiped after a failed request as
    // well.
    wipe(*std::get<json::Object>(body.data).front().second.get<std::string>());
    TRY(sent);
    // With the recovery key used there is no new one to show, so the answer is null.
    if (!new_recovery_text) return std::string(kCloudNull);
    return json::to_string(json::Value(*new_recovery_text));
}

}  // namespace

Command cloud_reset_password_command(std::shared_ptr<const CloudEnv> env) {
    return command<ResetArgs>(
        {.name = "cloud_reset_password", .needs_vault = false},
        [env](const CommandInput<ResetArgs>& in) { return reset_password(*env, in.args); });
}

}  // namespace korvane::cloud
