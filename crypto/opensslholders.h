#pragma once

// Owning holders for the OpenSSL objects this library creates, so that every
// exit path of a function releases them without a hand-written free.

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QByteArray>

#include <memory>

namespace ChatCrypto::Detail {

template <auto FreeFunction> struct OpenSslFree
{
    template <typename T> void operator()(T* object) const noexcept { FreeFunction(object); }
};

using PKeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslFree<EVP_CIPHER_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;

// Overwrites a secret held in a QByteArray when the holder goes out of scope.
// The array must not share its data with another QByteArray, or only the
// detached copy would be overwritten.
class ScopedWipe
{
public:
    explicit ScopedWipe(QByteArray& secret) noexcept : wiped_(secret) { }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;
    ~ScopedWipe()
    {
        if (!wiped_.isEmpty())
            OPENSSL_cleanse(wiped_.data(), static_cast<size_t>(wiped_.size()));
    }

private:
    QByteArray& wiped_;
};

// OpenSSL takes byte pointers as unsigned char.
inline const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

inline unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

} // namespace ChatCrypto::Detail
