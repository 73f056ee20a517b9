#pragma once

// Small fixtures shared by the crypto tests.

#include "crypto/chatcrypto.h"
#include "tests/support/isolatedappdata.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace CryptoTest {

inline const QString UnknownOpenSslError = QStringLiteral("Unknown OpenSSL error");

// Leaves the calling thread's OpenSSL error queue empty.
inline void drainOpenSslErrors()
{
    while (ChatCrypto::openSslErrorText() != UnknownOpenSslError) { }
}

inline QByteArray flipBit(QByteArray data, qsizetype bit)
{
    data[bit / 8] = static_cast<char>(data.at(bit / 8) ^ (1 << (bit % 8)));
    return data;
}

// DER tag and definite length (short or long form).
inline QByteArray derHeader(char tag, qsizetype length)
{
    QByteArray header(1, tag);
    if (length < 0x80) {
        header.append(static_cast<char>(length));
        return header;
    }
    QByteArray lengthBytes;
    for (qsizetype rest = length; rest > 0; rest >>= 8)
        lengthBytes.prepend(static_cast<char>(rest & 0xff));
    header.append(static_cast<char>(0x80 | lengthBytes.size()));
    return header + lengthBytes;
}

// PKCS#8 PrivateKeyInfo around a PKCS#1 RSAPrivateKey.
inline QByteArray pkcs8FromPkcs1(const QByteArray& pkcs1)
{
    const QByteArray version = QByteArray::fromHex("020100");
    const QByteArray rsaAlgorithm = QByteArray::fromHex("300d06092a864886f70d0101010500");
    const QByteArray body = version + rsaAlgorithm + derHeader(0x04, pkcs1.size()) + pkcs1;
    return derHeader(0x30, body.size()) + body;
}

inline QByteArray pem(const char* label, const QByteArray& der, const char* lineBreak = "\n")
{
    constexpr qsizetype PemLineLength = 64;
    const QByteArray base64 = der.toBase64();
    QByteArray text = QByteArray("-----BEGIN ") + label + "-----" + lineBreak;
    for (qsizetype i = 0; i < base64.size(); i += PemLineLength)
        text += base64.mid(i, PemLineLength) + lineBreak;
    return text + "-----END " + label + "-----" + lineBreak;
}

// A P-256 public key as DER SubjectPublicKeyInfo: a well-formed key that is not RSA.
inline QByteArray ecPublicKeyDer()
{
    return QByteArray::fromBase64("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE1aI3DmvZ3SrblmFOd11N8YZAvOD1"
                                  "hCrEeqv8BRHpHiVa827L0pQxjYCtzKmCL5yGPbiXEcdTQfBbG2CV3dkUEQ==");
}

struct KeyPair
{
    QString privateBase64; // PKCS#1 DER, as the key store keeps it
    QString publicBase64;  // SubjectPublicKeyInfo DER
    QByteArray privateDer() const { return QByteArray::fromBase64(privateBase64.toLatin1()); }
    QByteArray publicDer() const { return QByteArray::fromBase64(publicBase64.toLatin1()); }
};

// A fresh pair through the key store (which it overwrites); empty on failure.
inline KeyPair generateStoredKeyPair()
{
    if (!ChatCrypto::generateKeyPair())
        return {};
    return {ChatCrypto::loadPrivateKey(), ChatCrypto::loadPublicKey()};
}

} // namespace CryptoTest
