// Buffers for key material that are overwritten with zeros before their memory is released.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace korvane::cloud {

// Covers the capacity and not just the size, because a text that was shortened still has its old
// characters beyond its end.
inline void wipe(std::string& s) {
    if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
    s.clear();
}
inline void wipe(std::vector<unsigned char>& v) {
    if (v.capacity() > 0) sodium_memzero(v.data(), v.capacity());
    v.clear();
}

// A 32-byte key that wipes itself.
struct Key32 {
    // Zeroed from the start, which decode_recovery_key relies on when it only sets bits.
    std::array<unsigned char, 32> bytes{};

    Key32() = default;
    explicit Key32(std::span<const unsigned char, 32> b) {
        std::copy(b.begin(), b.end(), bytes.begin());
    }
    // The declared destructor means there is no implicit move: moving a key copies it, and source
    // and copy each wipe themselves when destroyed.
    Key32(const Key32&) = default;
    Key32& operator=(const Key32&) = default;
    ~Key32() { sodium_memzero(bytes.data(), bytes.size()); }

    unsigned char* data() { return bytes.data(); }
    const unsigned char* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return 32; }
    // sodium_memcmp takes the same time wherever the bytes differ, so timing does not show how
    // much of a key matched.
    friend bool operator==(const Key32& a, const Key32& b) {
        return sodium_memcmp(a.data(), b.data(), 32) == 0;
    }
};

// A text that wipes itself: tokens, passwords, hexadecimal keys.
class SecretString {
  public:
    SecretString() = default;
    // Takes its own string: a caller that passes a named one without moving it still has to wipe
    // that one, as decode_recovery_key does.
    explicit SecretString(std::string s) : s_(std::move(s)) {}
    SecretString(const SecretString& o) : s_(o.s_) {}
    SecretString& operator=(const SecretString& o) {
        // Without this test, self-assignment would wipe the value before copying it.
        if (this != &o) {
            wipe(s_);
            s_ = o.s_;
        }
        return *this;
    }
    // A moved-from string has unspecified content, so it is cleared to make `o` report empty.
    // Characters a short string leaves in its inline buffer are overwritten when `o` is destroyed.
    SecretString(SecretString&& o) noexcept : s_(std::move(o.s_)) { o.s_.clear(); }
    SecretString& operator=(SecretString&& o) noexcept {
        if (this != &o) {
            wipe(s_);
            s_ = std::move(o.s_);
            o.s_.clear();
        }
        return *this;
    }
    ~SecretString() { wipe(s_); }

    const std::string& str() const { return s_; }
    std::size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

  private:
    std::string s_;
};

// A byte buffer that wipes itself (decoded keys, decrypted plaintexts).
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::vector<unsigned char> v) : v_(std::move(v)) {}
    SecretBytes(SecretBytes&& o) noexcept : v_(std::move(o.v_)) { o.v_.clear(); }
    SecretBytes& operator=(SecretBytes&& o) noexcept {
        if (this != &o) {
            wipe(v_);
            v_ = std::move(o.v_);
            o.v_.clear();
        }
        return *this;
    }
    // Not copyable, so a decoded key or plaintext has one owner at a time and is handed on by
    // moving.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(v_); }

    std::vector<unsigned char>& vec() { return v_; }
    const std::vector<unsigned char>& vec() const { return v_; }
    std::size_t size() const { return v_.size(); }
    const unsigned char* data() const { return v_.data(); }

  private:
    std::vector<unsigned char> v_;
};

}  // namespace korvane::cloud
