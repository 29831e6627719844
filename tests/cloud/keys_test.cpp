/*
 * Holds the key handling to exact bytes and exact error texts: password to master and login keys,
 * hex and base64 reading, vault subkeys, wrapped secret keys, grants, and the printed recovery
 * key. Known answers are compared as lowercase hex, so a changed label, field order or parameter
 * shows as a different string. Sealed values are made, opened with the right context, then opened
 * with one part changed to show what each seal is bound to. Inputs that are wrong in two ways fix
 * the order of the checks. Test mode for cheap key derivation depends on process-wide state, which
 * the test using it puts back.
 */
#include "cloud/keys.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <set>

#include "cloud/encoding.hpp"
#include "cloud/kdf.hpp"
#include "cloud/recovery.hpp"

namespace korvane::cloud {
namespace {

// Fills all 32 bytes with one value, so a key is easy to rebuild in another tool and different
// fills are sure to give different keys.
Key32 key_of(unsigned char fill) {
    Key32 k;
    k.bytes.fill(fill);
    return k;
}

std::string hex(const Key32& k) {
    return hex_lower(k.bytes);
}

// Expected values below were computed independently with Python's `cryptography` package.
TEST(CloudKdf, KnownAnswersForArgon2idHkdfAndLoginKeys) {
    const unsigned char salt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    auto master = derive_master_key("correct horse", salt, new_key_kdf_params());
    ASSERT_TRUE(master) << master.error().detail;
    EXPECT_EQ(hex(*master), "e3c889ca40ed01e6b6771fc8a5bf16e35ad60b41c9bd5d7e6d63adf51e50b0fd");
    // The password, salt and parameters are the same as for the master key above, yet both login
    // keys differ from it and from each other, so none of the three can stand in for another.
    auto keys = derive_login_keys("correct horse", salt, new_key_kdf_params());
    ASSERT_TRUE(keys);
    EXPECT_EQ(hex(keys->auth_key),
              "afec59d1ffae21393f568e7383aa0b7a64e25c1142e894b210126afecf7420e6");
    EXPECT_EQ(hex(keys->enc_key),
              "e1bbf5f09ed6a1c719e37b655d6aeab5a4b02fb5917da6ffbda704933b77165a");

    // The blocking-pool form gives the same keys, and errors unchanged.
    Runtime rt;
    std::array<unsigned char, 16> fresh{};
    std::copy(std::begin(salt), std::end(salt), fresh.begin());
    auto pooled =
        derive_login_keys_blocking(rt, SecretString("correct horse"), fresh, new_key_kdf_params());
    ASSERT_TRUE(pooled);
    EXPECT_EQ(hex(pooled->auth_key), hex(keys->auth_key));
    // Only the time cost is wrong here: eight bytes is the shortest salt accepted, so the error
    // text can come from nothing but t.
    KdfParams weak = new_key_kdf_params();
    weak.t = 1;
    EXPECT_EQ(derive_login_keys_blocking(rt, SecretString("x"), std::vector<unsigned char>(8), weak)
                  .error()
                  .detail,
              "KDF time cost t=1 out of bounds [3, 10]");

    // RFC 5869 case 3 (no salt, no info), first 32 bytes.
    const std::vector<unsigned char> ikm(22, 0x0b);
    // HKDF builds its output in 32-byte blocks, each made from the ones before, so the first block
    // equals the start of the longer output in the RFC.
    EXPECT_EQ(hex(hkdf_sha256(ikm, "")),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
}

TEST(CloudKdf, ParameterBoundsAndOrder) {
    struct Case {
        KdfParams params;
        bool test_mode;
        const char* error;  // nullptr: accepted
    };
    // The parameters are listed as algorithm, version, memory, time, parallelism. Test mode lowers
    // just two floors, memory from 65536 to 1024 and time from 3 to 1; the ceilings and the
    // parallelism range stay. The row with both a wrong algorithm and version 18 expects the
    // algorithm error, so the algorithm is checked before the version.
    const Case cases[] = {
        {{"argon2id", 19, 65536, 3, 1}, false, nullptr},
        {{"argon2id", 19, 1048576, 10, 16}, false, nullptr},
        {{"argon2id", 19, 65535, 3, 1},
         false,
         "KDF memory cost m=65535 out of bounds [65536, 1048576]"},
        {{"argon2id", 19, 1048577, 3, 1},
         true,
         "KDF memory cost m=1048577 out of bounds [1024, 1048576]"},
        {{"argon2id", 19, 65536, 11, 1}, false, "KDF time cost t=11 out of bounds [3, 10]"},
        {{"argon2id", 19, 1024, 1, 1}, true, nullptr},
        {{"argon2id", 19, 1024, 0, 1}, true, "KDF time cost t=0 out of bounds [1, 10]"},
        {{"argon2id", 19, 65536, 3, 0}, false, "KDF parallelism p=0 out of bounds [1, 16]"},
        {{"argon2id", 19, 65536, 3, 17}, true, "KDF parallelism p=17 out of bounds [1, 16]"},
        {{"Argon2id", 18, 65536, 3, 1}, false, "Unsupported KDF algorithm: Argon2id"},
        {{"argon2id", 16, 65536, 3, 1}, false, "Unsupported KDF version: 16"},
    };
    for (const Case& c : cases) {
        auto r = check_kdf_params(c.params, c.test_mode);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.params.m << " " << c.params.t;
        } else {
            // Stops the test if the parameters were accepted, since the lines below read an error
            // that would not exist.
            ASSERT_FALSE(r) << c.error;
            EXPECT_EQ(r.error().kind, ErrorKind::Validation);
            EXPECT_EQ(r.error().detail, c.error);
        }
    }
}

TEST(CloudKdf, SaltCheckFollowsParametersAndTestModeNeedsTheE2eBuild) {
    const unsigned char salt[7] = {};
    auto r = derive_master_key("pw", salt, new_key_kdf_params());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "KDF salt must be at least 8 bytes");
    // Now the salt is still too short and the memory and time costs are too low as well. The
    // memory error wins, so parameters are checked before the salt, and memory before time.
    r = derive_master_key("pw", salt, KdfParams{"argon2id", 19, 1024, 1, 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "KDF memory cost m=1024 out of bounds [65536, 1048576]");

    ::setenv("KORVANE_TEST_KDF", "", 1);
    // Setting the variable is not enough by itself; the mode stays off until the build flag is set
    // too.
    EXPECT_FALSE(kdf_test_mode());
    set_cloud_e2e_build(true);
    EXPECT_TRUE(kdf_test_mode());
    const unsigned char salt16[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The same cheap parameters that were refused above pass while test mode is on.
    auto cheap = derive_master_key("correct horse", salt16, KdfParams{"argon2id", 19, 1024, 1, 1});
    // The flag and the variable belong to the whole process, so both are put back before the
    // ASSERT below. A failed ASSERT leaves the test at once and would otherwise keep the cheap
    // limits on for later tests.
    set_cloud_e2e_build(false);
    ::unsetenv("KORVANE_TEST_KDF");
    ASSERT_TRUE(cheap);
    EXPECT_EQ(hex(*cheap), "77cce82a2481b757eb86f92a001910c970069038c7537a3ec40d22d50763d0f8");
}

TEST(CloudEncoding, HexAndBase64ReadingOrder) {
    // AP8 carries the six-bit values 0, 15 and 60, or 000000 001111 111100: sixteen bits for 00 FF
    // and two zero bits left over. Padding is optional, letter case does not matter in hex, and
    // surrounding white space is dropped.
    const std::vector<unsigned char> two = {0x00, 0xFF};
    for (const char* text : {"00ff", "00FF", "AP8", "AP8=", "  00ff\n"})
        EXPECT_EQ(decode_base64_or_hex(text).value(), two) << text;
    // Even-length hex digits are hex even though they are valid base64 too.
    EXPECT_EQ(decode_base64_or_hex("abcd").value(), (std::vector<unsigned char>{0xab, 0xcd}));
    // The plus and slash of the standard alphabet are accepted; the sealed texts further down use
    // the URL form with minus and underscore.
    EXPECT_EQ(decode_base64_or_hex("+/8").value(), (std::vector<unsigned char>{0xfb, 0xff}));
    EXPECT_TRUE(decode_base64_or_hex("").value().empty());
    // AP9 ends in 61, so its two leftover bits are 01 instead of zero. A single symbol has too few
    // bits for a byte, AP8 takes one padding sign and not two, and exclamation marks are in
    // neither alphabet.
    for (const char* bad : {"AP9", "A", "AP8==", "!!!!"}) {
        auto r = decode_base64_or_hex(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, ErrorKind::Encoding);
        EXPECT_EQ(r.error().detail, "Failed to decode base64/hex data");
    }
    EXPECT_EQ(parse_key_hex(std::string(62, 'a')).error().detail,
              "Expected 32-byte key (64 hex characters), got 31 bytes");
    // Sixty-three digits are also the wrong key length, but the odd count is reported because the
    // text has to decode before its bytes can be counted.
    EXPECT_EQ(parse_key_hex(std::string(63, 'a')).error().detail, "Hex string has odd length");
    EXPECT_EQ(hex_decode("zz").error().detail, "Invalid hex byte: invalid digit found in string");
    // In UTF-8 this text is three bytes, an odd number, yet the error names the characters, so the
    // ASCII check runs before the length check.
    EXPECT_EQ(hex_decode("é0").error().detail, "Hex string contains non-ASCII characters");
}

TEST(CloudKeys, KnownAnswersForPublicKeyFingerprintSubkeysAndHmac) {
    const Key32 sk = key_of(7);
    const PublicKey pk = public_key_of(sk);
    EXPECT_EQ(hex_lower(pk), "13be4feaeaf204c7fd3358fc9c00721881d174278128227ec674f37f7fe97b6d");
    EXPECT_EQ(key_fingerprint(pk), "0F6D2 553FF 0C0F4 47AE2 02EDD 84383");

    // One vault key yields three separate keys. Existing vaults depend on these values: a changed
    // derivation label would leave their data unreadable.
    const VaultSubkeys sub = derive_vault_subkeys(key_of(0x42));
    EXPECT_EQ(hex(sub.blob_key),
              "be4518d68d5682027d072e575c498b4d0b6e8f41f734ac813ad1357e0b115f35");
    EXPECT_EQ(hex(sub.manifest_key),
              "46e49a5c8098950f2535ebe8f8f5a5c0bc1d4b7672203301d6e7731cec45d163");
    EXPECT_EQ(hex(sub.name_key),
              "ae8b527d6087087edb768a884bbf011ed3b2183af35a15ced9b6cd32fbca157a");
    EXPECT_EQ(hex(grant_binding("vlt_0123", 2, "usr_b")),
              "57f77df28c57fcb9dd8341a9cc3adc55b8762bd85141baeb59b91b8eb6f408e3");

    Key32 mac_key;
    for (int i = 0; i < 32; ++i) mac_key.bytes[i] = static_cast<unsigned char>(i);
    // Compared without the hex helper because hmac_sha256 already returns lowercase hex text.
    EXPECT_EQ(hmac_sha256(mac_key, "abc"),
              "f0133729c4163dede81e21cd47839256da58171238c8a0d874397c73b14e1e47");
}

// With a small-order public key, X25519 gives the same all-zero shared secret whatever the secret
// key is, so such a key must be refused before it is used to seal anything.
TEST(CloudKeys, CheckPublicKeyRefusesSmallOrderEncodingsOnly) {
    PublicKey k{};
    EXPECT_FALSE(check_public_key(k));  // zero
    // The encoding is little-endian, so this sets the number to 1.
    k[0] = 1;
    EXPECT_FALSE(check_public_key(k));
    k[31] = 0x80;  // bit 255 is ignored
    EXPECT_FALSE(check_public_key(k));
    k = {};
    // The number 2 passes, which shows that the check looks for particular points and does not
    // refuse small numbers in general.
    k[0] = 2;
    EXPECT_TRUE(check_public_key(k));
    k.fill(0xff);
    // p is 2^255 - 19 and its lowest byte is 0xed, so 0xec there, 0xff in the middle and 0x7f on
    // top make p - 1.
    k[0] = 0xec;
    k[31] = 0x7f;  // p - 1
    EXPECT_FALSE(check_public_key(k));
    EXPECT_TRUE(check_public_key(public_key_of(key_of(7))));
}

TEST(CloudKeys, FingerprintShape) {
    const std::string fp = key_fingerprint(new_key_pair().public_key);
    // Six groups of five hex digits and five spaces make 35 characters. The spaces fall at 5, 11,
    // 17, 23 and 29, the positions that leave 5 when divided by 6.
    ASSERT_EQ(fp.size(), 35u);
    for (std::size_t i = 0; i < fp.size(); ++i) {
        if (i % 6 == 5)
            EXPECT_EQ(fp[i], ' ');
        else
            EXPECT_TRUE(std::isdigit(fp[i]) || (fp[i] >= 'A' && fp[i] <= 'F')) << fp;
    }
}

TEST(CloudKeys, WrappedSecretKeyIsBoundToTheUser) {
    const Key32 wrap = key_of(1), sk = key_of(2);
    const std::string text = wrap_secret_key_b64(wrap, sk, "usr_a").value();
    // A 24-byte nonce, the 32-byte key and a 16-byte tag make 72 bytes. As 72 is a multiple of
    // three, base64 gives exactly 96 characters and never needs padding.
    EXPECT_EQ(text.size(), 96u);
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(unwrap_secret_key_b64(wrap, text, "usr_a").value(), sk);
    // The wrapping key is right and only the user id differs, so the failure shows that the id is
    // part of what the seal authenticates.
    auto other = unwrap_secret_key_b64(wrap, text, "usr_b");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
              (CoreError{ErrorKind::DecryptFailed, "Failed to decrypt user secret key"}));
    // The length is checked before decryption, so a cut-off value gets an error of its own instead
    // of the general one.
    EXPECT_EQ(unwrap_secret_key(wrap, std::vector<unsigned char>(71), "usr_a").error().detail,
              "wrapped_sk must be 72 bytes, got 71");

    int stores = 0;
    std::string stored;
    // Counts the calls and keeps the last text, so the checks below can tell both what was stored
    // and that nothing was stored after a failure.
    auto store = [&](const std::string& h) -> Status {
        ++stores;
        stored = h;
        return {};
    };
    EXPECT_EQ(unlock_user_secret_key(wrap, text, "usr_a", store).value(), sk);
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(stored, hex(sk));
    // A text that does not open and a text that does not even decode lead to the same message, so
    // callers of unlock_user_secret_key cannot tell the two apart by the error.
    for (std::string_view bad : {std::string_view(text), std::string_view("not base64!")}) {
        auto r = unlock_user_secret_key(wrap, bad, "usr_b", store);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  (CoreError{ErrorKind::DecryptFailed,
                             "Your encryption key could not be opened with this password."}));
    }
    // Still one call, from the success above: the store is reached only once the key has been
    // opened.
    EXPECT_EQ(stores, 1);
    // Opening works here and only storing fails. The store's error comes back unchanged and the
    // key is not returned, so a caller never goes on with a key that was not kept.
    auto refused = unlock_user_secret_key(wrap, text, "usr_a", [](const std::string&) -> Status {
        return fail(ErrorKind::Sync, "store down");
    });
    EXPECT_EQ(refused.error().detail, "store down");
}

TEST(CloudKeys, SelfGrantOpensOnlyWithItsVaultGenerationAndUser) {
    const Key32 sk = key_of(3), vk = key_of(4);
    const std::string grant = create_self_grant(sk, vk, "vlt_a", 1, "usr_a").value();
    EXPECT_EQ(grant.size(), 96u);
    EXPECT_EQ(open_self_grant(sk, grant, "vlt_a", 1, "usr_a").value(), vk);
    struct Other {
        const char* vault;
        std::uint64_t gen;
        const char* user;
    };
    // Each row changes one of vault, generation and user and leaves the other two right, so a
    // binding that forgot one of them would fail on its own row.
    for (const Other& o :
         {Other{"vlt_b", 1, "usr_a"}, Other{"vlt_a", 2, "usr_a"}, Other{"vlt_a", 1, "usr_b"}})
        EXPECT_EQ(open_self_grant(sk, grant, o.vault, o.gen, o.user).error(),
                  (CoreError{ErrorKind::DecryptFailed, "Failed to decrypt self-grant"}));
    // A wrong secret key gives the same text as a wrong context, since the failed tag cannot say
    // which of them was off.
    EXPECT_EQ(open_self_grant(key_of(5), grant, "vlt_a", 1, "usr_a").error().detail,
              "Failed to decrypt self-grant");
    // This text is valid hex for two bytes, so it passes decoding and stops at the length; the
    // next one stops at decoding and keeps the encoding error kind.
    EXPECT_EQ(open_self_grant(sk, "00ff", "vlt_a", 1, "usr_a").error().detail,
              "Self-grant length must be 72 bytes, got 2");
    EXPECT_EQ(open_self_grant(sk, "%%", "vlt_a", 1, "usr_a").error().kind, ErrorKind::Encoding);

    // Sealed independently (HChaCha20 + ChaCha20-Poly1305 in Python) with a fixed nonce: the
    // labels and associated data are fixed forever, so these must keep opening.
    const std::string kept =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXeynnYVMupDczPFAghpoL9I_"
        "UGm3xSZflxcp0whBfX6Q4XlO2wpl3iobFQ3Bcs72l";
    EXPECT_EQ(hex(open_self_grant(sk, kept, "vlt_a", 1, "usr_a").value()), hex(vk));
    const std::string kept_wrap =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXetLZh5-T1YrhRGhKFjB0sve0nsz6SYLQIg75s-1-"
        "EWEEJsxUj6C2B8CfyD9fT2En";
    EXPECT_EQ(hex(unwrap_secret_key_b64(key_of(1), kept_wrap, "usr_a").value()), hex(key_of(2)));
}

// Every self grant of a user is sealed under the same key, and so is every wrap of a secret key:
// one repeated nonce would let the XOR of two sealed keys leak their XOR.
TEST(CloudKeys, EachKeySealDrawsItsOwnNonce) {
    const Key32 sk = key_of(3);
    // Each lambda has its own type, so std::function is what lets both sealers share one array and
    // run through the same checks.
    const auto sealers = std::to_array<std::function<std::string(const Key32&)>>({
        [&](const Key32& k) { return create_self_grant(sk, k, "vlt_a", 1, "usr_a").value(); },
        [&](const Key32& k) { return wrap_secret_key_b64(sk, k, "usr_a").value(); },
    });
    for (const auto& seal : sealers) {
        std::set<std::string> nonces;
        const std::string first = seal(key_of(4));
        // Same sealing key and same content, so only a fresh nonce can make the two texts differ.
        EXPECT_NE(seal(key_of(4)), first);
        for (unsigned char fill = 0; fill < 16; ++fill) {
            const auto sealed = decode_base64_or_hex(seal(key_of(fill))).value();
            // The nonce is stored in front, in the first 24 bytes of the sealed value.
            nonces.insert(std::string(sealed.begin(), sealed.begin() + 24));
        }
        // A set drops repeats, so sixteen seals leave sixteen entries only if no nonce came up
        // twice.
        EXPECT_EQ(nonces.size(), 16u);
    }
}

TEST(CloudKeys, MemberGrantBindsVaultGenerationAndMember) {
    const KeyPair owner = new_key_pair(), a = new_key_pair(), b = new_key_pair();
    const Key32 vk = random_key();
    const std::string grant =
        create_member_grant(owner.secret_key, a.public_key, vk, "vlt_x", 3, "usr_a").value();
    // 24 bytes of nonce, a 16-byte tag, a 32-byte binding and the 32-byte vault key make 104
    // bytes. That is 34 full groups of three and two bytes over, so unpadded base64 takes 34 * 4 +
    // 3 = 139 characters.
    EXPECT_EQ(grant.size(), 139u);
    EXPECT_EQ(open_member_grant(a.secret_key, owner.public_key, owner.public_key, grant, "vlt_x", 3,
                                "usr_a")
                  .value(),
              vk);
    // The other member passes their own matching user id, but the box was made for a different
    // public key, so it fails at decryption, before the binding is compared.
    EXPECT_EQ(open_member_grant(b.secret_key, owner.public_key, owner.public_key, grant, "vlt_x", 3,
                                "usr_b")
                  .error()
                  .detail,
              "Failed to decrypt member-grant");
    // These open with the right keys and then fail on the prefix. crypto_box takes no associated
    // data, so vault, generation and user are bound by 32 bytes inside the box that must equal the
    // expected binding.
    for (auto [vault, gen, user] :
         {std::tuple{"vlt_y", 3, "usr_a"}, std::tuple{"vlt_x", 4, "usr_a"},
          std::tuple{"vlt_x", 3, "usr_b"}})
        EXPECT_EQ(open_member_grant(a.secret_key, owner.public_key, owner.public_key, grant, vault,
                                    static_cast<std::uint64_t>(gen), user)
                      .error(),
                  (CoreError{ErrorKind::DecryptFailed, "Member-grant binding prefix mismatch"}));
    // A changed owner key is reported before the grant text is looked at.
    auto changed = open_member_grant(a.secret_key, owner.public_key, b.public_key, "garbage!",
                                     "vlt_x", 3, "usr_a");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, ErrorKind::KeyChanged);
    // The first owner key passed is the expected one and the second is the one received; swapping
    // them would turn the message around.
    EXPECT_EQ(changed.error().detail, "Owner public key changed! Expected " +
                                          key_fingerprint(owner.public_key) + ", got " +
                                          key_fingerprint(b.public_key));
    PublicKey zero{};
    // Both owner keys are equal here, so the changed-key check passes and the validity check is
    // the one that answers.
    EXPECT_EQ(
        open_member_grant(a.secret_key, zero, zero, grant, "vlt_x", 3, "usr_a").error().detail,
        "The owner public key is not a valid encryption key");
    // Creating a grant checks the member's key too, so no grant is ever sealed to a key that gives
    // a predictable shared secret.
    EXPECT_EQ(
        create_member_grant(owner.secret_key, zero, vk, "vlt_x", 3, "usr_a").error(),
        (CoreError{ErrorKind::Validation, "The member public key is not a valid encryption key"}));
    EXPECT_EQ(open_member_grant(a.secret_key, owner.public_key, owner.public_key, "00ff", "vlt_x",
                                3, "usr_a")
                  .error()
                  .detail,
              "Member-grant length must be 104 bytes, got 2");

    // Sealed independently with libsodium's crypto_box_easy and a fixed nonce, the binding
    // from Python's HKDF: a grant made by any release must keep opening.
    const std::string kept =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXKvsqcbjr1ZYV_nvEZRMGxv_TfYgJxG-7VT6id3Ufh2XLNDwZeJmHjU4b"
        "slkxenUqYorHuDzn0obRCwsvUrl-xKH2eAXKsBYQie1-uS_c3IU";
    // The owner's secret key is key_of(7) and the member's is key_of(8); opening needs only the
    // owner's public half.
    const PublicKey owner_pk = public_key_of(key_of(7));
    EXPECT_EQ(
        hex(open_member_grant(key_of(8), owner_pk, owner_pk, kept, "vlt_a", 1, "usr_a").value()),
        hex(key_of(4)));
}

TEST(CloudKeys, NewVaultIdShape) {
    const std::string id = new_vault_id();
    // Four characters of prefix and 24 hex digits, which stand for 12 bytes.
    ASSERT_EQ(id.size(), 28u);
    EXPECT_EQ(id.substr(0, 4), "vlt_");
    EXPECT_TRUE(hex_decode(id.substr(4)));
}

TEST(CloudRecovery, TextFormAndRoundTrip) {
    const Key32 zero;
    // 256 bits need 52 symbols of five bits, with four bits of padding. The check group is the
    // first 20 bits of the digest: 66 68 7a starts 01100 11001 10100 00111, or 12, 25, 20 and 7,
    // written C, S, M and 7 in Crockford's alphabet.
    const std::string text = recovery_key_to_text(zero);
    // 52 zero symbols, then the check group of SHA-256(32 zero bytes) = 66 68 7a ...
    EXPECT_EQ(text, "0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-CSM7");
    for (int i = 0; i < 20; ++i) {
        const Key32 k = random_key();
        const std::string t = recovery_key_to_text(k);
        // 52 data and 4 check symbols make 14 groups of four, joined by 13 hyphens: 56 + 13 = 69.
        ASSERT_EQ(t.size(), 69u);
        EXPECT_EQ(decode_recovery_key(t).value(), k) << t;
    }
    EXPECT_EQ(hex(derive_recovery_wrap_key(zero)),
              "1e13899c8d7a4130638565fa184cf52fcb2fa15b1074832a065e280911bfc1b5");
}

TEST(CloudRecovery, TolerantReadingAndErrors) {
    Key32 k;
    // The cast keeps the value modulo 256, so i = 7 gives 270 - 256 = 14. As 37 is odd, all 32
    // bytes differ, and a swapped or shifted byte would show.
    for (int i = 0; i < 32; ++i) k.bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    const std::string text = recovery_key_to_text(k);
    std::string lower, spaced, bare;
    for (char c : text) {
        lower.push_back(static_cast<char>(std::tolower(c)));
        spaced.push_back(c == '-' ? ' ' : c);
        if (c != '-') bare.push_back(c);
    }
    std::string lines = text;
    // Hyphens stand at 4, 9, 14, 19 and 24, so this swaps the fifth one for a line break, as in a
    // key printed on two lines.
    lines[24] = '\n';
    std::string underscored = text;
    for (char& c : underscored)
        if (c == '-') c = '_';
    // The last form leaves out the check group: 52 symbols are read without a checksum, so a
    // typing error there can go unnoticed.
    for (const std::string& t : {lower, spaced, bare, lines, underscored, bare.substr(0, 52)})
        EXPECT_EQ(decode_recovery_key(t).value(), k) << t;

    // O, I and L read as digits, in the data and the check group alike.
    EXPECT_EQ(decode_recovery_key(std::string(52, 'O') + "csm7").value(), Key32());
    EXPECT_EQ(decode_recovery_key(std::string(52, 'o')).value(), Key32());
    Key32 ones;
    // The first symbol fills the top five bits of byte 0, so 00001 followed by three zero bits is
    // 0x08.
    ones.bytes[0] = 0x08;  // symbol value 1 in the first position: bits 00001
    EXPECT_EQ(decode_recovery_key("i" + std::string(51, '0')).value(), ones);
    EXPECT_EQ(decode_recovery_key("L" + std::string(51, '0')).value(), ones);

    // The last symbol's four padding bits are ignored, also under the check.
    std::string padded = std::string(51, '0') + "F" + "CSM7";  // F = 01111: padding bits set
    // The top bit of F is the key's last bit and is 0. The checksum still matches because it
    // covers the decoded bytes, not the symbols as typed.
    EXPECT_EQ(decode_recovery_key(padded).value(), Key32());

    struct Bad {
        std::string text;
        const char* error;
    };
    // U is not in Crockford's alphabet. Among the data it is an invalid symbol, while in the check
    // group it counts as a wrong checksum. The accented text is also far too short, but its
    // characters are reported first, so the ASCII check comes before the length.
    const Bad bad[] = {
        {"U" + std::string(51, '0'), "Invalid symbol in recovery key"},
        {std::string(52, '0') + "CSMU", "Invalid recovery key checksum"},
        {std::string(52, '0') + "CSM8", "Invalid recovery key checksum"},
        {std::string(60, '0'), "Invalid recovery key length: expected 52 or 56 symbols, got 60"},
        {"", "Invalid recovery key length: expected 52 or 56 symbols, got 0"},
        {"é" + std::string(10, '0'),
         "Recovery key must contain only ascii Crockford base32 symbols"},
        {"#" + std::string(51, '0'), "Invalid symbol in recovery key"},
    };
    for (const Bad& b : bad) {
        auto r = decode_recovery_key(b.text);
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.error(), (CoreError{ErrorKind::Validation, b.error})) << b.text;
    }
}

}  // namespace
}  // namespace korvane::cloud
