/*
 * Hashes a byte string with one OpenSSL EVP_Digest call and writes the digest as lowercase hex,
 * high nibble first.
 */
#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "limits/limits.h"

namespace fifo::limits {

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // EVP_Digest has set `size` to the digest's length, 32 for SHA-256, so the text gets 64
    // characters.
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0xF]);
    }
    return text;
}

}  // namespace fifo::limits
