// The SHA-256 digest of bytes, as the core names files and tells contents apart by it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's digest context, kept out of this header.
struct evp_md_ctx_st;

namespace korvane {

using Sha256 = std::array<unsigned char, 32>;

Sha256 sha256(std::span<const unsigned char> bytes);
Sha256 sha256(std::string_view bytes);
// Lower-case hex, 64 characters.
std::string sha256_hex(std::string_view bytes);

// The same digest of bytes given a piece at a time, for a file read in pieces rather than held
// whole.
class Sha256Stream {
  public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::string_view bytes);
    // The digest of every piece given; the stream is spent.
    Sha256 finish();

  private:
    evp_md_ctx_st* context_;
};

}  // namespace korvane
