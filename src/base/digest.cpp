/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call over bytes in memory or
 * piece by piece with a stream that owns its context from construction to destruction.
 */
#include "base/digest.hpp"

#include <openssl/evp.h>

#include "base/text/hex.hpp"

namespace korvane {

Sha256 sha256(std::span<const unsigned char> bytes) {
    Sha256 out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

Sha256 sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string sha256_hex(std::string_view bytes) {
    return hex_lower(sha256(bytes));
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(context_);
}

void Sha256Stream::update(std::string_view bytes) {
    EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

// Ends the computation: the context is not started again here, so call this once, after the last
// update().
Sha256 Sha256Stream::finish() {
    Sha256 out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, out.data(), &length);
    return out;
}

}  // namespace korvane
