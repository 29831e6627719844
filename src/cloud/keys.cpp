/*
 * Creates the account's X25519 key pair and seals secret keys and vault keys for storage or
 * exchange. A secret key is sealed under a wrap key; a vault key is sealed for its own user under
 * a key derived from the secret key, or for a member through crypto_box between owner and member.
 * Each seal is tied to its context, the user id for a wrapped key and the vault, generation and
 * user for a grant, and opens only with the same values. Sealed bytes start with their random
 * nonce.
 */
#include "cloud/keys.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <stdexcept>

#include "base/digest.hpp"
#include "cloud/encoding.hpp"
#include "cloud/kdf.hpp"
#include "cloud/labels.hpp"

namespace korvane::cloud {
namespace {

constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;            // 24
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;                 // 16
constexpr std::size_t kSealed32 = kNonce + 32 + kTag;                                   // 72
// Nonce 24, MAC 16, then 64 bytes of plaintext: a 32-byte binding followed by the 32-byte vault
// key.
constexpr std::size_t kMemberGrant = crypto_box_NONCEBYTES + crypto_box_MACBYTES + 64;  // 104

// The static runs sodium_init once, even with concurrent first callers; a failure is remembered
// and every later call throws again.
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// For vault vlt_ab, generation 3 and user u1 this gives vlt_ab|3|u1. Sealing and opening both
// build the text here, so a change to the format makes existing grants unopenable.
std::string binding_text(std::string_view vault_id, std::uint64_t generation,
                         std::string_view user_id) {
    return fmt::format("{}|{}|{}", vault_id, generation, user_id);
}

// The result is nonce, ciphertext, tag: 24 + 32 + 16 = 72 bytes. The ad text is authenticated but
// not stored, so the opener has to rebuild it. A 24-byte nonce is long enough to be drawn at
// random for each seal without a counter.
std::vector<unsigned char> seal32(const Key32& key, const Key32& plain, std::string_view ad) {
    std::vector<unsigned char> out(kSealed32);
    random_bytes(std::span(out.data(), kNonce));
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonce, &len, plain.data(), 32,
                                               reinterpret_cast<const unsigned char*>(ad.data()),
                                               ad.size(), nullptr, out.data(), key.data());
    return out;
}

// Opens a 72-byte seal; false on authentication failure, `length_ok` false when the plaintext
// is not 32 bytes (cannot happen for a 72-byte input, kept for the stated check).
bool open32(const Key32& key, std::span<const unsigned char> sealed, std::string_view ad,
            Key32& out) {
    // Callers check for 72 bytes first: below 24 the subtraction would wrap, and above 72 the
    // plaintext would overrun the 32 bytes of out.
    unsigned long long len = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(
               out.data(), &len, nullptr, sealed.data() + kNonce, sealed.size() - kNonce,
               reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), sealed.data(),
               key.data()) == 0 &&
           len == 32;
}

// X25519 scalar clamping: clears the three low bits, clears bit 255 and sets bit 254. A first byte
// of 0xFF becomes 0xF8, and a last byte of 0x00 becomes 0x40.
void clamp(Key32& k) {
    k.bytes[0] &= 0xF8;
    k.bytes[31] &= 0x7F;
    k.bytes[31] |= 0x40;
}

// crypto_box_beforenm with the clamped form of our secret key (libsodium clamps inside
// scalarmult as well; clamping here keeps the rule visible and the stored key untouched).
bool shared_key(const Key32& sk, const PublicKey& pk, Key32& out) {
    Key32 clamped = sk;
    clamp(clamped);
    return crypto_box_beforenm(out.data(), pk.data(), clamped.data()) == 0;
}

}  // namespace

void random_bytes(std::span<unsigned char> out) {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

Key32 random_key() {
    Key32 k;
    random_bytes(k.bytes);
    return k;
}

// Works on a clamped copy, so the caller's key keeps its raw random bytes. Clamping again inside
// libsodium gives the same scalar, so the public key is unaffected.
PublicKey public_key_of(const Key32& secret_key) {
    ensure_sodium();
    PublicKey pk{};
    Key32 clamped = secret_key;
    clamp(clamped);
    crypto_scalarmult_base(pk.data(), clamped.data());
    return pk;
}

KeyPair new_key_pair() {
    KeyPair kp;
    kp.secret_key = random_key();
    kp.public_key = public_key_of(kp.secret_key);
    return kp;
}

Result<std::vector<unsigned char>> wrap_secret_key(const Key32& wrap_key, const Key32& secret_key,
                                                   std::string_view user_id) {
    ensure_sodium();
    const std::string ad = fmt::format("{}{}", kWrappedKeyPrefix, user_id);
    return seal32(wrap_key, secret_key, ad);
}

Result<std::string> wrap_secret_key_b64(const Key32& wrap_key, const Key32& secret_key,
                                        std::string_view user_id) {
    auto bytes = TRY(wrap_secret_key(wrap_key, secret_key, user_id));
    return base64url_encode(bytes);
}

Result<Key32> unwrap_secret_key(const Key32& wrap_key, std::span<const unsigned char> wrapped,
                                std::string_view user_id) {
    ensure_sodium();
    // A wrong length is Validation, whereas a wrong key, a wrong user id or an altered byte all
    // give the same DecryptFailed below.
    if (wrapped.size() != kSealed32)
        return fail(ErrorKind::Validation,
                    fmt::format("wrapped_sk must be 72 bytes, got {}", wrapped.size()));
    const std::string ad = fmt::format("{}{}", kWrappedKeyPrefix, user_id);
    Key32 sk;
    if (!open32(wrap_key, wrapped, ad, sk))
        return fail(ErrorKind::DecryptFailed, "Failed to decrypt user secret key");
    return sk;
}

Result<Key32> unwrap_secret_key_b64(const Key32& wrap_key, std::string_view wrapped,
                                    std::string_view user_id) {
    auto bytes = TRY(decode_base64_or_hex(wrapped));
    return unwrap_secret_key(wrap_key, bytes, user_id);
}

Result<Key32> unlock_user_secret_key(const Key32& enc_key, std::string_view wrapped,
                                     std::string_view user_id,
                                     const std::function<Status(const std::string&)>& store) {
    auto sk = unwrap_secret_key_b64(enc_key, wrapped, user_id);
    // Malformed text, a wrong length and a wrong password all end in this one message; the inner
    // error is dropped.
    if (!sk)
        return fail(ErrorKind::DecryptFailed,
                    "Your encryption key could not be opened with this password.");
    SecretString hex(hex_lower(sk->bytes));
    // If store fails, its error is returned and the caller gets no key, so a key that is handed
    // out has been accepted by store.
    TRY(store(hex.str()));
    return std::move(*sk);
}

bool keys_equal(const Key32& a, const Key32& b) {
    return a == b;
}

bool check_public_key(std::span<const unsigned char, 32> key) {
    // libsodium's list of small-order Curve25519 encodings (0, 1, the two points of order 8,
    // p-1, p, p+1), compared with bit 255 cleared.
    static const unsigned char kBlocked[7][32] = {
        {0},
        {1},
        {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3,
         0xfa, 0xf1, 0x9f, 0xc4, 0x6a, 0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32,
         0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00},
        {0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1,
         0x55, 0x9c, 0x83, 0xef, 0x5b, 0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c,
         0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57},
        {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    };
    unsigned char copy[32];
    std::copy(key.begin(), key.end(), copy);
    // X25519 ignores bit 255, so an encoding with it set names the same point: 31 zero bytes and a
    // last 0x80 become all zeros and match the first entry.
    copy[31] &= 0x7F;
    for (const auto& blocked : kBlocked)
        if (std::equal(copy, copy + 32, blocked)) return false;
    return true;
}

std::string key_fingerprint(std::span<const unsigned char, 32> key) {
    const Sha256 digest = sha256(key);
    // 15 bytes are 30 hex digits, cut at 0, 5, 10, 15, 20 and 25 into six groups; with five spaces
    // the text is 35 characters.
    const std::string hex = hex_upper(std::span(digest).first(15));
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 5) {
        if (i) out.push_back(' ');
        out.append(hex, i, 5);
    }
    return out;
}

// 12 random bytes give 24 hex digits, so an id is 28 characters with its prefix.
std::string new_vault_id() {
    unsigned char id[12];
    random_bytes(id);
    return "vlt_" + hex_lower(id);
}

// Sealed under a key derived from the user's own secret key, so opening it needs no other party's
// key. The nonce is random: sealing the same vault key twice gives different text.
Result<std::string> create_self_grant(const Key32& user_sk, const Key32& vault_key,
                                      std::string_view vault_id, std::uint64_t generation,
                                      std::string_view user_id) {
    ensure_sodium();
    const Key32 key = hkdf_sha256(user_sk, kSelfGrantLabel);
    return base64url_encode(seal32(key, vault_key, binding_text(vault_id, generation, user_id)));
}

Result<Key32> open_self_grant(const Key32& user_sk, std::string_view grant,
                              std::string_view vault_id, std::uint64_t generation,
                              std::string_view user_id) {
    ensure_sodium();
    const auto bytes = TRY(decode_base64_or_hex(grant));
    if (bytes.size() != kSealed32)
        return fail(ErrorKind::DecryptFailed,
                    fmt::format("Self-grant length must be 72 bytes, got {}", bytes.size()));
    const Key32 key = hkdf_sha256(user_sk, kSelfGrantLabel);
    Key32 vault_key;
    if (!open32(key, bytes, binding_text(vault_id, generation, user_id), vault_key))
        return fail(ErrorKind::DecryptFailed, "Failed to decrypt self-grant");
    return vault_key;
}

// Reduces the binding text to a fixed 32 bytes, whatever the length of the ids. The input holds no
// key: both sides recompute the value from ids and generation.
Key32 grant_binding(std::string_view vault_id, std::uint64_t generation,
                    std::string_view member_id) {
    const std::string text = binding_text(vault_id, generation, member_id);
    return hkdf_sha256(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
                       kGrantBindingLabel);
}

Result<std::string> create_member_grant(const Key32& owner_sk, const PublicKey& member_pk,
                                        const Key32& vault_key, std::string_view vault_id,
                                        std::uint64_t generation, std::string_view member_id) {
    ensure_sodium();
    // Small-order keys are turned away before the exchange, since they would give a result that
    // does not depend on the owner's secret.
    if (!check_public_key(member_pk))
        return fail(ErrorKind::Validation, "The member public key is not a valid encryption key");
    Key32 shared;
    if (!shared_key(owner_sk, member_pk, shared))
        return fail(ErrorKind::Validation, "The member public key is not a valid encryption key");
    // crypto_box takes no associated data, so the binding travels inside the plaintext, ahead of
    // the vault key.
    SecretBytes plain(std::vector<unsigned char>(64));
    const Key32 binding = grant_binding(vault_id, generation, member_id);
    std::copy(binding.bytes.begin(), binding.bytes.end(), plain.vec().begin());
    std::copy(vault_key.bytes.begin(), vault_key.bytes.end(), plain.vec().begin() + 32);
    std::vector<unsigned char> out(kMemberGrant);
    random_bytes(std::span(out.data(), crypto_box_NONCEBYTES));
    crypto_box_easy_afternm(out.data() + crypto_box_NONCEBYTES, plain.data(), 64, out.data(),
                            shared.data());
    return base64url_encode(out);
}

Result<Key32> open_member_grant(const Key32& own_sk, const PublicKey& pinned_owner_pk,
                                const PublicKey& owner_pk, std::string_view grant,
                                std::string_view vault_id, std::uint64_t generation,
                                std::string_view own_user_id) {
    ensure_sodium();
    // The pin is compared before anything is decoded or opened, so a changed owner key is reported
    // as KeyChanged and not as a failed decryption.
    if (pinned_owner_pk != owner_pk)
        return fail(ErrorKind::KeyChanged,
                    fmt::format("Owner public key changed! Expected {}, got {}",
                                key_fingerprint(pinned_owner_pk), key_fingerprint(owner_pk)));
    if (!check_public_key(owner_pk))
        return fail(ErrorKind::Validation, "The owner public key is not a valid encryption key");
    const auto bytes = TRY(decode_base64_or_hex(grant));
    // The exact length also keeps the output within plain: 104 - 24 - 16 = 64, just its size.
    if (bytes.size() != kMemberGrant)
        return fail(ErrorKind::DecryptFailed,
                    fmt::format("Member-grant length must be 104 bytes, got {}", bytes.size()));
    Key32 shared;
    SecretBytes plain(std::vector<unsigned char>(64));
    // Order matters: if the exchange fails, the || chain stops before shared is used.
    if (!shared_key(own_sk, owner_pk, shared) ||
        crypto_box_open_easy_afternm(plain.vec().data(), bytes.data() + crypto_box_NONCEBYTES,
                                     bytes.size() - crypto_box_NONCEBYTES, bytes.data(),
                                     shared.data()) != 0)
        return fail(ErrorKind::DecryptFailed, "Failed to decrypt member-grant");
    const Key32 binding = grant_binding(vault_id, generation, own_user_id);
    // Successful decryption only vouches for the pair of keys; this check ties the grant to the
    // vault, generation and user. A grant made for generation 2 fails here when 3 is expected.
    // sodium_memcmp takes the same time wherever the bytes differ.
    if (sodium_memcmp(plain.data(), binding.data(), 32) != 0)
        return fail(ErrorKind::DecryptFailed, "Member-grant binding prefix mismatch");
    return Key32(std::span<const unsigned char, 32>(plain.data() + 32, 32));
}

// Each purpose gets its own key from a different label. The result is the same on every call, so
// the sub-keys can be recomputed from the vault key.
VaultSubkeys derive_vault_subkeys(const Key32& vault_key) {
    return VaultSubkeys{hkdf_sha256(vault_key, kBlobKeyLabel),
                        hkdf_sha256(vault_key, kManifestKeyLabel),
                        hkdf_sha256(vault_key, kNameKeyLabel)};
}

std::string hmac_sha256(const Key32& key, std::string_view text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // SHA-256 fills 32 bytes of the larger buffer, so len is 32 and the returned text has 64
    // digits.
    HMAC(EVP_sha256(), key.data(), 32, reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &len);
    std::string out = hex_lower(std::span(mac, len));
    OPENSSL_cleanse(mac, sizeof mac);
    return out;
}

}  // namespace korvane::cloud
