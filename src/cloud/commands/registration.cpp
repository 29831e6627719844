/*
 * Creates an account's key material on this device and registers it with the service, for both new
 * registration and key set-up. Both commands run through one worker, which derives login keys from
 * the password, makes a key pair and a recovery key, and seals the secret key once under each. The
 * service receives the sealed copies in a single request, and its answer must name the same
 * account before anything is stored locally. The caller gets the recovery key back as a JSON
 * string.
 */
#include <fmt/format.h>

#include "cloud/commands/commands.hpp"
#include "cloud/device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/labels.hpp"
#include "cloud/legal.hpp"
#include "cloud/records.hpp"
#include "cloud/recovery.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

struct RegisterArgs {
    std::string otp_token;
    std::string password;
    std::string lang;
};
KORVANE_JSON_RECORD(RegisterArgs,
                    json::record<RegisterArgs>("RegisterArgs",
                                               json::field("otpToken", &RegisterArgs::otp_token),
                                               json::field("password", &RegisterArgs::password),
                                               json::field("lang", &RegisterArgs::lang)));

// Key set-up names the account the one-time code was verified for.
struct SetupKeysArgs {
    std::string otp_token;
    std::string password;
    std::string lang;
    // Optional so that the command itself can refuse a missing or an empty id with its own
    // message.
    std::optional<std::string> user_id;
};
KORVANE_JSON_RECORD(SetupKeysArgs,
                    json::record<SetupKeysArgs>("SetupKeysArgs",
                                                json::field("otpToken", &SetupKeysArgs::otp_token),
                                                json::field("password", &SetupKeysArgs::password),
                                                json::field("lang", &SetupKeysArgs::lang),
                                                json::field("userId", &SetupKeysArgs::user_id)));

// Sixteen random bytes become 32 lower-case hex digits, so an id has 36 characters with its
// prefix.
std::string new_user_id() {
    std::array<unsigned char, 16> bytes{};
    random_bytes(bytes);
    return "usr_" + hex_lower(bytes);
}

// After the service has taken the account, each local step that fails is a warning: the
// recovery key is the only way back into a key pair the service now holds, so it is always
// handed to the user.
void keep_signed_in(const CloudEnv& env, SessionResponse& signed_in, const KeyPair& pair) {
    CloudSession& session = session_of(env);
    CredentialStore& store = *session.store;
    if (auto bound = bind_pins_for_sign_in(store, signed_in.user.id); !bound)
        warn_account("Registration: the trusted safety numbers were not bound to the account: " +
                     describe_error(bound.error()));
    {
        // The inner scope ends the life of the hex copy of the secret key as soon as the store has
        // been given it.
        SecretString sk_hex(hex_lower(pair.secret_key.bytes));
        if (auto stored = store_user_secret_key(store, sk_hex.str()); !stored)
            warn_account("Registration: the user secret key was not stored: " +
                         describe_error(stored.error()));
    }
    // The session lock covers just the change of tokens; the two store steps above run without it.
    auto lock = lock_session(env);
    // The tokens are moved out of `signed_in`, so they must not be read from it afterwards. The
    // email and the id stay usable.
    if (auto set = session_set_tokens(session, SecretString(std::move(signed_in.access)),
                                      SecretString(std::move(signed_in.refresh)),
                                      signed_in.user.email, signed_in.user.id);
        !set)
        warn_account("Registration: the sign-in was not stored: " + describe_error(set.error()));
}

// The one flow of registration and key set-up. `bound_id` is the account the keys are made
// for: the verified id of key set-up, or none to use the signed-in or a new id.
Result<std::string> register_worker(const CloudEnv& env, const std::string& otp_token,
                                    const std::string& password_arg, const std::string& lang,
                                    std::optional<std::string> bound_id) {
    SecretString password = take_secret(password_arg);
    // Fetched before the costly key derivation, so a failure here ends the call with nothing
    // derived or sent.
    const LegalVersions legal = TRY(legal_versions());

    std::array<unsigned char, 16> salt{};
    random_bytes(salt);
    const KdfParams params = new_key_kdf_params();
    const KeyPair pair = new_key_pair();
    // The recovery key itself is what the user keeps, as text. The key that seals is derived from
    // it under a fixed label, and a password reset has to repeat that derivation with the same
    // label to open the copy.
    const Key32 recovery_key = random_key();
    const std::string recovery_text = recovery_key_to_text(recovery_key);
    const Key32 recovery_wrap = hkdf_sha256(recovery_key, kRecoveryLabel);

    // Runs before the session lock is taken, so a slow derivation does not hold up other users of
    // the session.
    const LoginKeys keys = TRY(
        derive_keys_blocking(env, password, std::vector<unsigned char>(salt.begin(), salt.end()),
                             params, "KDF task panicked: "));
    // The id must be settled before the wrapping below, because both sealed copies are bound to
    // it. The order is the caller's id, then the session's id, then a new one; an empty id counts
    // as none.
    std::string user_id;
    if (bound_id) {
        user_id = std::move(*bound_id);
    } else {
        auto lock = lock_session(env);
        user_id = session_of(env).user_id.value_or("");
    }
    if (user_id.empty()) user_id = new_user_id();

    // The same secret key is sealed twice, so that either the password or the recovery key can
    // open it alone.
    const std::string wrapped_pw = TRY(wrap_secret_key_b64(keys.enc_key, pair.secret_key, user_id));
    const std::string wrapped_recovery =
        TRY(wrap_secret_key_b64(recovery_wrap, pair.secret_key, user_id));
    SecretString auth_hex(hex_lower(keys.auth_key.bytes));
    // The password, the plain secret key and the recovery key are not among the members. The
    // service gets the public key, the two sealed copies, and the salt and KDF parameters needed
    // to derive the login keys again.
    json::Value body = sorted_object({
        {"auth_key_hex", auth_hex.str()},
        {"device", device_to_json(device_descriptor())},
        {"kdf", kdf_params_to_json(params)},
        {"lang", lang},
        {"otp_token", otp_token},
        {"privacy_version", legal.privacy},
        {"public_key", hex_lower(pair.public_key)},
        {"salt", hex_lower(salt)},
        {"terms_version", legal.terms},
        {"user_id", user_id},
        {"wrapped_sk_pw", wrapped_pw},
        {"wrapped_sk_recovery", wrapped_recovery},
    });

    const ApiClient client = copy_client(env);
    net::HttpRequest request = api_request(client, "POST", "auth/register");
    json_body(request, body);
    // Wipes the auth key in the JSON tree once the request has its body. It is reached as the
    // first member, since `auth_key_hex` sorts ahead of the other names; a new member that sorts
    // before it would be wiped in its place.
    wipe(*std::get<json::Object>(body.data).front().second.get<std::string>());
    auto reply = TRY(send_for_body(client, std::move(request), "register"));
    auto signed_in = read_session_response(reply);
    // The reply carries the tokens, so its text is wiped before the result is checked, which
    // covers the failed read too.
    wipe(reply.body);
    if (!signed_in) return std::unexpected(signed_in.error());
    // The keys are sealed to `user_id`; an answer for another account would store a key pair
    // that account cannot open.
    if (signed_in->user.id != user_id)
        return fail(ErrorKind::Validation,
                    fmt::format("The service answered for account {} instead of {}; nothing was "
                                "stored on this device.",
                                signed_in->user.id, user_id));
    keep_signed_in(env, *signed_in, pair);
    // Returned even when a step of `keep_signed_in` failed, since those failures are warnings.
    return json::to_string(json::Value(recovery_text));
}

}  // namespace

std::vector<Command> registration_commands(std::shared_ptr<const CloudEnv> env) {
    return {
        command<RegisterArgs>({.name = "cloud_register", .needs_vault = false},
                              [env](const CommandInput<RegisterArgs>& in) {
                                  return register_worker(*env, in.args.otp_token, in.args.password,
                                                         in.args.lang, std::nullopt);
                              }),
        command<SetupKeysArgs>({.name = "cloud_setup_keys", .needs_vault = false},
                               [env](const CommandInput<SetupKeysArgs>& in) -> Result<std::string> {
                                   // Without this check the worker would fall back to the
                                   // session's id or a new one, and the keys would be sealed to an
                                   // account other than the verified one.
                                   if (!in.args.user_id || in.args.user_id->empty())
                                       return fail(
                                           ErrorKind::Validation,
                                           "Cannot set up keys: the verified user_id is unknown");
                                   return register_worker(*env, in.args.otp_token, in.args.password,
                                                          in.args.lang, in.args.user_id);
                               }),
    };
}

}  // namespace korvane::cloud
