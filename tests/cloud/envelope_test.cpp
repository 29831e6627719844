/*
 * Tests the sealed form of blobs and manifests, raw deflate with its size cap, and the hash of
 * blob contents. A sealed body is one version byte, a 24-byte nonce, then ciphertext and tag. Each
 * case seals with a random key and opens the result again, either intact or with one thing
 * changed, and checks which error comes back. Blobs are tied to their name, manifests to their
 * vault and generation.
 */
#include "cloud/envelope.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "cloud/keys.hpp"

namespace korvane::cloud {
namespace {

const std::string kName(64, 'a');

TEST(CloudEnvelope, BlobSealsOpenAndRefuseTampering) {
    const Key32 key = random_key();
    const std::string sealed = seal_blob_envelope(key, kName, "hello").value();
    EXPECT_EQ(sealed.size(), 5 + kEnvelopeOverhead);
    EXPECT_EQ(sealed[0], '\x01');
    EXPECT_EQ(open_blob_envelope(key, kName, sealed).value(), "hello");

    const std::string empty = seal_blob_envelope(key, kName, "").value();
    // With no plaintext what remains is the overhead: 1 version byte + 24 nonce bytes + 16 tag
    // bytes = 41.
    ASSERT_EQ(empty.size(), 41u);
    EXPECT_EQ(open_blob_envelope(key, kName, empty).value(), "");
    // The length check comes first: a 40-byte body with a bad version still reads as short.
    std::string short_one = empty.substr(0, 40);
    short_one[0] = '\x07';
    EXPECT_EQ(open_blob_envelope(key, kName, short_one).error(),
              (CoreError{ErrorKind::DecryptFailed,
                         "Blob body too short to contain version, nonce and tag", 0}));
    std::string v2 = sealed;
    v2[0] = '\x02';
    EXPECT_EQ(open_blob_envelope(key, kName, v2).error().detail, "Unsupported blob version: 0x02");
    // The name is authenticated along with the body, so a blob moved to another name fails even
    // with the right key. The message carries the name that was asked for, not the one used for
    // sealing.
    const std::string moved(64, 'b');
    EXPECT_EQ(open_blob_envelope(key, moved, sealed).error().detail,
              "Failed to decrypt blob " + moved);
    std::string flipped = sealed;
    // Byte 30 lies past the 25 bytes of version and nonce, so the flip reaches the authentication
    // check and not the version check.
    flipped[30] ^= 1;
    EXPECT_EQ(open_blob_envelope(key, kName, flipped).error().kind, ErrorKind::DecryptFailed);
    // Here 45 bytes are left, still above the minimum of 41, so the failure comes from
    // authentication and not from the length check.
    EXPECT_EQ(open_blob_envelope(key, kName, sealed.substr(0, sealed.size() - 1)).error().kind,
              ErrorKind::DecryptFailed);
    EXPECT_FALSE(open_blob_envelope(random_key(), kName, sealed));
}

// Skips the version byte and takes the 24 nonce bytes; what follows from offset 25 is ciphertext
// and tag. The caller must pass a complete sealed body, since the offsets are not checked here.
std::string nonce_of(const std::string& sealed) {
    return sealed.substr(1, 24);
}

// A nonce used twice under one key gives the keystream away: every seal draws a fresh random
// one, in every process, so even a copy of this process after fork() never repeats it.
TEST(CloudEnvelope, EverySealOfOneTextDrawsItsOwnRandomNonce) {
    const Key32 key = random_key();
    std::vector<std::string> nonces;
    std::set<std::string> ciphertexts;
    for (int i = 0; i < 32; ++i) {
        // Odd rounds seal a blob and even rounds a manifest under the same key, so the nonces must
        // be distinct across both kinds and not just within one.
        const std::string sealed = i % 2 ? seal_blob_envelope(key, kName, "same text").value()
                                         : seal_manifest_envelope(key, "vlt_a", 1, "{}").value();
        nonces.push_back(nonce_of(sealed));
        ciphertexts.insert(sealed.substr(25));
    }
    EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), nonces.size());
    EXPECT_EQ(ciphertexts.size(), nonces.size());
    // A counter, or a nonce left at zero, keeps most of its bytes the same from seal to seal.
    for (std::size_t at = 0; at < 24; ++at) {
        std::set<char> seen;
        for (const std::string& n : nonces) seen.insert(n[at]);
        // With 32 random draws, the chance that a given byte comes out the same every time is 1 in
        // 256 to the power 31, so a failure here means the byte is not random.
        EXPECT_GT(seen.size(), 1u) << "byte " << at << " of the nonce never changes";
    }

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Both processes start from the same memory. A generator that kept its state in the process
    // would hand parent and child the same next nonce.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string n = nonce_of(seal_blob_envelope(key, kName, "same text").value());
        // Leaving through _exit skips the exit handlers and buffered output inherited from the
        // parent, so the child does not go on to run or report tests.
        _exit(write(pipe_ends[1], n.data(), n.size()) == 24 ? 0 : 1);
    }
    const std::string parent = nonce_of(seal_blob_envelope(key, kName, "same text").value());
    std::string from_child(24, '\0');
    ASSERT_EQ(read(pipe_ends[0], from_child.data(), 24), 24);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_NE(from_child, parent);
}

TEST(CloudEnvelope, ManifestIsBoundToVaultAndGeneration) {
    const Key32 key = random_key();
    const std::string json = R"({"resources":{},"seq":3,"version":1})";
    const std::string sealed = seal_manifest_envelope(key, "vlt_a", 2, json).value();
    EXPECT_EQ(open_manifest_envelope(key, "vlt_a", 2, sealed).value(), json);
    // Each pair changes one part only: first the vault, then the generation. Either must be enough
    // to stop the manifest from opening, which keeps an older generation from passing as the
    // current one.
    for (auto [vault, gen] : {std::pair{"vlt_b", 2}, std::pair{"vlt_a", 1}})
        EXPECT_EQ(
            open_manifest_envelope(key, vault, static_cast<std::uint64_t>(gen), sealed).error(),
            (CoreError{ErrorKind::DecryptFailed, "Failed to decrypt manifest body", 0}));
    EXPECT_EQ(open_manifest_envelope(key, "vlt_a", 2, sealed.substr(0, 40)).error().detail,
              "Manifest body too short to contain version, nonce and tag");
    std::string v9 = sealed;
    v9[0] = '\x09';
    EXPECT_EQ(open_manifest_envelope(key, "vlt_a", 2, v9).error().detail,
              "Unsupported manifest version: 0x09");
}

TEST(CloudEnvelope, ManifestInflationIsCappedAndChecked) {
    const Key32 key = random_key();
    const std::string big(1000, 'x');
    const std::string sealed = seal_manifest_envelope(key, "v", 1, big).value();
    // The last argument caps the inflated size, not the sealed size: 1000 bytes pass a cap of 1000
    // and fail one of 999.
    EXPECT_EQ(open_manifest_envelope(key, "v", 1, sealed, 1000).value(), big);  // exactly the cap
    EXPECT_EQ(open_manifest_envelope(key, "v", 1, sealed, 999).error(),
              (CoreError{ErrorKind::DecryptFailed, "Manifest too large", 0}));

    // A stream of 200 MiB of zeros inflates only up to the cap and one byte.
    const std::string bomb = deflate_raw(std::string(200u << 20, '\0')).value();
    // Deflate shrinks data by at most about 1032 to 1, so 200 MiB of zeros becomes roughly 200
    // KiB. A limit on the compressed size alone would let it through.
    EXPECT_LT(bomb.size(), 1u << 20);
    EXPECT_EQ(inflate_raw(bomb, 1u << 20).error().kind, ErrorKind::TooLarge);

    const std::string not_deflate = seal_blob_envelope(key, "", "").value();  // wrong AD on purpose
    (void)not_deflate;
    // The low three bits of 0xFF mark a final block of the reserved type 3, which no inflater
    // accepts.
    auto garbage = inflate_raw("\xff\xff\xff", 100);
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().detail.starts_with("Deflate inflation failed: "))
        << garbage.error().detail;
    // The cap of 2000 is above the full 1000 bytes, so only the missing end of the stream can
    // cause this error. Partial output must not be returned as if it were complete.
    auto truncated = inflate_raw(deflate_raw(big)->substr(0, 3), 2000);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, ErrorKind::DecryptFailed);

    // 0xE9 opens a three-byte UTF-8 sequence, but a quote follows. Sealing takes the bytes as they
    // are; the text is checked on opening, and that gives an Encoding error distinct from a failed
    // decryption.
    const std::string latin1 = seal_manifest_envelope(key, "v", 1, "{\"a\":\"\xe9\"}").value();
    auto bad_text = open_manifest_envelope(key, "v", 1, latin1);
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error().kind, ErrorKind::Encoding);
    EXPECT_TRUE(bad_text.error().detail.starts_with("Manifest UTF-8 decode failed: "));
}

TEST(CloudEnvelope, ContentHashSkipsTheBomAndNeverReplacesBadBytes) {
    // This is the published SHA-256 test value for "abc", so the hash is pinned to the standard
    // and not merely to itself.
    EXPECT_EQ(blob_content_hash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \xBF escape.
    EXPECT_EQ(blob_content_hash("\xEF\xBB\xBF"
                                "abc"),
              blob_content_hash("abc"));
    // Two different invalid notes must not share a hash through U+FFFD replacement.
    EXPECT_NE(blob_content_hash("a\xff"), blob_content_hash("a\xfe"));
    // The second text holds a real, valid U+FFFD. Hashing decoded text would make it equal to the
    // invalid byte 0xFF.
    EXPECT_NE(blob_content_hash("a\xff"), blob_content_hash("a\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace korvane::cloud
