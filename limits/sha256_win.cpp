// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <stdexcept>

#include "limits/limits.h"

namespace fifo::limits {

namespace {

// The algorithm's provider and one hash object, closed however the hash ends.
class Sha256 {
  public:
    Sha256() {
        // The || stops at the first failure, so no hash is created without a provider. A
        // constructor that throws gets no destructor call, so close() has to run here to release a
        // provider that did open.
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) {
            close();
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    ~Sha256() { close(); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Good for one call per object: finishing ends the hash, which was not created as a reusable
    // one.
    std::array<unsigned char, 32> digest(std::string_view bytes) {
        // BCryptHashData takes at most ULONG bytes at a time.
        constexpr std::size_t chunk = 1u << 30;
        // Empty input skips the loop, and finishing then gives the hash of no bytes. An input of
        // 2.5 GiB goes in as 1, 1 and 0.5 GiB, so the cast to ULONG loses nothing.
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t size = (std::min)(chunk, bytes.size() - at);
            auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at));
            if (!BCRYPT_SUCCESS(BCryptHashData(hash_, data, static_cast<ULONG>(size), 0))) {
                throw std::runtime_error("SHA-256 failed");
            }
        }
        std::array<unsigned char, 32> out{};
        if (!BCRYPT_SUCCESS(
                BCryptFinishHash(hash_, out.data(), static_cast<ULONG>(out.size()), 0))) {
            throw std::runtime_error("SHA-256 failed");
        }
        return out;
    }

  private:
    // The hash goes before the provider it was made from. Nulling the handles makes a repeated
    // call do nothing.
    void close() {
        if (hash_ != nullptr) {
            BCryptDestroyHash(hash_);
            hash_ = nullptr;
        }
        if (algorithm_ != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm_, 0);
            algorithm_ = nullptr;
        }
    }

    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // The digest comes back by value, so the loop does not depend on the Sha256 object's handles
    // staying open.
    for (const unsigned char byte : Sha256().digest(bytes)) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0xF]);
    }
    return text;
}

}  // namespace fifo::limits
