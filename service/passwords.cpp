/*
 * Hashes and checks passwords with libsodium, letting a fixed number of computations run at once
 * and the rest wait. initializeSodium() has to succeed before a PasswordHasher is built, because
 * the constructor already draws random bytes and hashes them.
 */
#include "service/passwords.h"

#include <sodium.h>

#include <array>

namespace kestrune::service {

// libsodium returns 1 when it was already initialized, so a repeated call succeeds too.
bool initializeSodium() { return sodium_init() >= 0; }

PasswordHasher::PasswordHasher()
    : slots_(std::make_unique<std::counting_semaphore<kConcurrentHashes>>(kConcurrentHashes)),
      opsLimit_(crypto_pwhash_OPSLIMIT_INTERACTIVE), memLimit_(crypto_pwhash_MEMLIMIT_INTERACTIVE)
{
    constexpr std::size_t kDummyPasswordBytes = 32;
    std::array<char, kDummyPasswordBytes> random{};
    randombytes_buf(random.data(), random.size());
    // Uses slots_ and both limits, so they must be set by now. A failed hash leaves this empty,
    // which valid() reports.
    dummyHash_ = hash(std::string(random.data(), random.size()));
    sodium_memzero(random.data(), random.size());
}

namespace {

// Holds one hashing slot for its lifetime.
template <typename Semaphore> class Slot
{
public:
    explicit Slot(Semaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
    ~Slot() { semaphore_.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    Semaphore& semaphore_;
};

} // namespace

std::string PasswordHasher::hash(const std::string& password) const
{
    std::array<char, crypto_pwhash_STRBYTES> out{};
    Slot slot(*slots_);
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), opsLimit_, memLimit_) != 0)
        return {};
    return std::string(out.data());
}

bool PasswordHasher::verify(const std::string& encoded, const std::string& password) const
{
    // Waits here while all slots are taken; the destructor frees the slot on every return.
    Slot slot(*slots_);
    return crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyDummy(const std::string& password) const { (void)verify(dummyHash_, password); }

} // namespace kestrune::service
