/*
 * Turns key text from a device into one canonical Base64 form, or into an error message.
 * checkDevicePublicKey picks the PEM or the Base64 DER parser by the text, checks type and size on
 * the parsed key, and encodes that key anew.
 */
#include "service/devicekey.h"

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace kestrune::service {

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

PkeyPtr parseDer(const QByteArray& der)
{
    // d2i_PUBKEY moves p past the bytes it read, so the start is taken from der again for the
    // comparison.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    PkeyPtr key(d2i_PUBKEY(nullptr, &p, der.size()));
    // Trailing bytes after the structure mean the text was not one key.
    if (key && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        key.reset();
    return key;
}

PkeyPtr parsePem(const QByteArray& pem)
{
    // The BIO reads pem's memory without copying it, so pem has to outlive the BIO.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return {};
    return PkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

CheckedPublicKey checkDevicePublicKey(const QString& text)
{
    CheckedPublicKey result;
    const QByteArray raw = text.trimmed().toLatin1();
    PkeyPtr key;
    if (raw.contains("-----BEGIN")) {
        key = parsePem(raw);
    } else {
        // The strict decoder rejects whitespace, so line-wrapped Base64 is joined first. Other
        // stray characters still make it fail.
        QByteArray compact;
        for (const char c : raw)
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                compact += c;
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            key = parseDer(*decoded);
    }
    if (!key) {
        result.error = QStringLiteral("publicKey is not a public key in Base64 DER or PEM form.");
        return result;
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < kMinimumRsaBits) {
        result.error = QStringLiteral("publicKey must be an RSA key of at least 2048 bits.");
        return result;
    }
    // With a null output pointer, i2d_PUBKEY only reports the size needed.
    const int length = i2d_PUBKEY(key.get(), nullptr);
    if (length <= 0) {
        result.error = QStringLiteral("publicKey could not be encoded.");
        return result;
    }
    QByteArray der(length, Qt::Uninitialized);
    // The second call advances out while it writes; der still refers to the start.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_PUBKEY(key.get(), &out) != length) {
        result.error = QStringLiteral("publicKey could not be encoded.");
        return result;
    }
    result.ok = true;
    result.base64Der = QString::fromLatin1(der.toBase64());
    return result;
}

} // namespace kestrune::service
