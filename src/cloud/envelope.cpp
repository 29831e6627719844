/*
 * Seals and opens the vault's blobs and manifests with XChaCha20-Poly1305. Both kinds go through
 * the private `seal` and `open`, which share one layout: version byte, nonce, then ciphertext with
 * its tag. A blob is sealed as it is, under associated data chosen by the caller; a manifest is
 * compressed first and bound to its vault and generation. Opening runs the other way, so nothing
 * is inflated or checked as UTF-8 before the tag has authenticated it.
 */
#include "cloud/envelope.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <zlib.h>

#include "base/digest.hpp"
#include "cloud/keys.hpp"
#include "cloud/labels.hpp"
#include "base/text/utf8.hpp"

namespace korvane::cloud {
namespace {

constexpr unsigned char kVersion = 0x01;
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The version byte, the 24-byte nonce and this 16-byte tag add up to the 41 of
// `kEnvelopeOverhead`; a change of layout has to change both.
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string seal(const Key32& key, std::string_view ad, std::string_view plaintext) {
    // Five bytes of plaintext make an envelope of 1 + 24 + 5 + 16 = 46 bytes.
    std::string out(1 + kNonce + plaintext.size() + kTag, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    o[0] = kVersion;
    // The nonce is drawn anew for each envelope, because repeating one under the same key would
    // break the cipher's secrecy and its authentication. It is stored in the clear, since opening
    // needs it.
    random_bytes(std::span(o + 1, kNonce));
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(o + 1 + kNonce, &len, bytes(plaintext),
                                               plaintext.size(), bytes(ad), ad.size(), nullptr,
                                               o + 1, key.data());
    return out;
}

// Checks length and version; false from `open` means the ciphertext did not authenticate.
bool open(const Key32& key, std::string_view ad, std::string_view envelope, std::string& out) {
    // The caller must already have compared the size with `kEnvelopeOverhead` and looked at the
    // version byte: the subtraction is unsigned and would wrap on a shorter envelope.
    out.assign(envelope.size() - kEnvelopeOverhead, '\0');
    unsigned long long len = 0;
    const bool ok = crypto_aead_xchacha20poly1305_ietf_decrypt(
                        reinterpret_cast<unsigned char*>(out.data()), &len, nullptr,
                        bytes(envelope) + 1 + kNonce, envelope.size() - 1 - kNonce, bytes(ad),
                        ad.size(), bytes(envelope) + 1, key.data()) == 0;
    if (!ok) wipe(out);
    return ok;
}

// Sealing and opening must produce the same bytes here. Since the generation is part of them, a
// manifest sealed for generation 7 does not open as generation 8, even with the right key.
std::string manifest_ad(std::string_view vault_id, std::uint64_t generation) {
    return fmt::format("{}|{}|{}", kManifestAdLabel, vault_id, generation);
}

}  // namespace

Result<std::string> seal_blob_envelope(const Key32& blob_key, std::string_view ad,
                                       std::string_view plaintext) {
    // `sodium_init` returns 1 when the library is already initialised, so only a negative result
    // is a failure and repeated calls do no harm.
    if (sodium_init() < 0)
        return fail(ErrorKind::Sync, "Blob encryption failed: libsodium unavailable");
    return seal(blob_key, ad, plaintext);
}

Result<std::string> open_blob_envelope(const Key32& blob_key, std::string_view ad,
                                       std::string_view envelope) {
    if (envelope.size() < kEnvelopeOverhead)
        return fail(ErrorKind::DecryptFailed,
                    "Blob body too short to contain version, nonce and tag");
    if (static_cast<unsigned char>(envelope[0]) != kVersion)
        return fail(ErrorKind::DecryptFailed, fmt::format("Unsupported blob version: 0x{:02x}",
                                                          static_cast<unsigned char>(envelope[0])));
    std::string out;
    if (!open(blob_key, ad, envelope, out))
        return fail(ErrorKind::DecryptFailed, fmt::format("Failed to decrypt blob {}", ad));
    return out;
}

Result<std::string> deflate_raw(std::string_view data) {
    z_stream zs{};
    // The negative window size selects a raw stream without zlib header or checksum; `inflate_raw`
    // must use the same -15 to read it.
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(ErrorKind::Sync, "Deflate compression failed: could not start the stream");
    // `deflateBound` gives the worst-case size, which lets the single `Z_FINISH` call below
    // complete; any result but `Z_STREAM_END` is therefore an error.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = const_cast<Bytef*>(bytes(data));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The byte count and the message are taken out before `deflateEnd` tears the stream down.
    const std::size_t produced = zs.total_out;
    const std::string msg = zs.msg ? zs.msg : "stream error";
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return fail(ErrorKind::Sync, "Deflate finish failed: " + msg);
    out.resize(produced);
    return out;
}

Result<std::string> inflate_raw(std::string_view data, std::size_t limit) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return fail(ErrorKind::DecryptFailed,
                    "Deflate inflation failed: could not start the stream");
    zs.next_in = const_cast<Bytef*>(bytes(data));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int rc = Z_OK;
    // Grow the output in steps and stop once one byte beyond the limit exists, so a small
    // hostile stream cannot make us allocate more than the limit.
    while (rc != Z_STREAM_END) {
        const std::size_t have = out.size();
        if (have > limit) break;
        // The buffer starts at 64 KiB and doubles, capped at one byte past the limit. With a limit
        // of 100000 the steps are 65536 and then 34465, together 100001. That spare byte tells a
        // text of exactly `limit` bytes, which is accepted, from a longer one.
        const std::size_t step =
            std::min<std::size_t>(std::max<std::size_t>(have, 64 * 1024), limit + 1 - have);
        out.resize(have + step);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        zs.avail_out = static_cast<uInt>(step);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(have + step - zs.avail_out);
        if (rc == Z_STREAM_END) break;
        // `Z_BUF_ERROR` by itself only means that no progress was possible. With no input left it
        // means the stream was cut off, and without this case the loop would keep asking for more.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            rc = Z_DATA_ERROR;
            zs.msg = const_cast<char*>("unexpected end of stream");
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const std::string msg = zs.msg ? zs.msg : "stream error";
            inflateEnd(&zs);
            return fail(ErrorKind::DecryptFailed, "Deflate inflation failed: " + msg);
        }
    }
    inflateEnd(&zs);
    if (out.size() > limit) return fail(ErrorKind::TooLarge, "inflated data exceeds its limit");
    return out;
}

Result<std::string> seal_manifest_envelope(const Key32& manifest_key, std::string_view vault_id,
                                           std::uint64_t generation, std::string_view json) {
    if (sodium_init() < 0)
        return fail(ErrorKind::Sync, "Manifest encryption failed: libsodium unavailable");
    // Compression has to come before encryption, as ciphertext no longer shrinks.
    const std::string packed = TRY(deflate_raw(json));
    return seal(manifest_key, manifest_ad(vault_id, generation), packed);
}

Result<std::string> open_manifest_envelope(const Key32& manifest_key, std::string_view vault_id,
                                           std::uint64_t generation, std::string_view envelope,
                                           std::size_t inflate_limit) {
    if (envelope.size() < kEnvelopeOverhead)
        return fail(ErrorKind::DecryptFailed,
                    "Manifest body too short to contain version, nonce and tag");
    if (static_cast<unsigned char>(envelope[0]) != kVersion)
        return fail(ErrorKind::DecryptFailed, fmt::format("Unsupported manifest version: 0x{:02x}",
                                                          static_cast<unsigned char>(envelope[0])));
    std::string packed;
    if (!open(manifest_key, manifest_ad(vault_id, generation), envelope, packed))
        return fail(ErrorKind::DecryptFailed, "Failed to decrypt manifest body");
    auto text = inflate_raw(packed, inflate_limit);
    wipe(packed);
    if (!text) {
        // Callers see an oversized manifest as `DecryptFailed`; `TooLarge` does not leave this
        // function, while other inflation errors pass unchanged.
        if (text.error().kind == ErrorKind::TooLarge)
            return fail(ErrorKind::DecryptFailed, "Manifest too large");
        return fail(text.error());
    }
    if (auto bad = find_utf8_error(*text)) {
        const std::string why = utf8_error_text(*bad);
        wipe(*text);
        return fail(ErrorKind::Encoding, "Manifest UTF-8 decode failed: " + why);
    }
    return text;
}

std::string blob_content_hash(std::string_view data) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // A text hashes the same with or without its byte-order mark. Only one mark is removed, so a
    // second one counts as content.
    if (data.starts_with(kBom)) data.remove_prefix(kBom.size());
    return sha256_hex(data);
}

}  // namespace korvane::cloud
