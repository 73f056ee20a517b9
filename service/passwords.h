#pragma once

#include <memory>
#include <semaphore>
#include <string>

namespace kestrune::service {

// argon2id password hashing through libsodium. Thread-safe after construction;
// at most kConcurrentHashes hashes run at once, which bounds the memory they take.
class PasswordHasher
{
public:
    static constexpr std::ptrdiff_t kConcurrentHashes = 8;

    // argon2id with libsodium's interactive limits (64 MiB, 2 passes).
    PasswordHasher();

    bool valid() const { return !dummyHash_.empty(); }

    // An encoded argon2id string, or empty when hashing failed (out of memory).
    std::string hash(const std::string& password) const;

    bool verify(const std::string& encoded, const std::string& password) const;

    // Does the same work as verify() against a hash nobody knows, so that an
    // unknown name takes as long to refuse as a wrong password.
    void verifyDummy(const std::string& password) const;

private:
    // Mutable state behind a pointer so the hasher can be used through const references.
    std::unique_ptr<std::counting_semaphore<kConcurrentHashes>> slots_;
    unsigned long long opsLimit_;
    std::size_t memLimit_;
    std::string dummyHash_;
};

// Must be called once before any other use of libsodium.
bool initializeSodium();

} // namespace kestrune::service
