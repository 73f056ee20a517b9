#pragma once

#include <string>

namespace kestrune::service {

inline constexpr std::size_t kSessionTokenBytes = 32;

// 32 random bytes, Base64url without padding: the value of the session cookie.
std::string newSessionToken();

// SHA-256 of the token text, as lower-case hex: the only form that is stored.
std::string tokenDigest(const std::string& token);

// A random identifier of 16 bytes in lower-case hex (groups, stored files).
std::string randomHexId();

} // namespace kestrune::service
