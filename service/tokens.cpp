/*
 * Makes session tokens and random identifiers and digests tokens, with libsodium for the random
 * bytes, the hash and the text encodings. The functions share no state; each works in fixed stack
 * buffers sized for the text and its terminating zero.
 */
#include "service/tokens.h"

#include <sodium.h>

#include <array>

namespace kestrune::service {

std::string newSessionToken()
{
    std::array<unsigned char, kSessionTokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length macro counts the terminating zero: 32 bytes make 43 characters, so the buffer
    // holds 44.
    std::array<char, sodium_base64_ENCODED_LEN(kSessionTokenBytes, variant)> text{};
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    return std::string(text.data());
}

std::string tokenDigest(const std::string& token)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data());
}

std::string randomHexId()
{
    constexpr std::size_t kIdBytes = 16;
    std::array<unsigned char, kIdBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, kIdBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data());
}

} // namespace kestrune::service
