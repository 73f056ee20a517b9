#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// Stateless end-to-end encryption over OpenSSL 3 (EVP). Every operation that can
// fail returns an empty result (or false) and, given a non-null error pointer,
// replaces that text with an English message; on success the text is untouched.
namespace ChatCrypto {

// --- primitives -------------------------------------------------------------
QString openSslErrorText();
QString encodeBase64(const QByteArray& data);
QByteArray decodeBase64(const QString& text, QString* error = nullptr);
QByteArray rsaOaepEncrypt(const QByteArray& publicKey, const QByteArray& plaintext, QString* error = nullptr);
QByteArray rsaOaepDecrypt(const QByteArray& privateKeyDer, const QByteArray& ciphertext, QString* error = nullptr);
QByteArray aesGcmEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                         QString* error = nullptr);
QByteArray aesGcmDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed,
                         QString* error = nullptr);
// SHA-256 of `data` (32 bytes; empty only if the library fails).
QByteArray sha256(const QByteArray& data);
// A public key's short fingerprint for comparing devices by eye: the first 16
// hex digits of SHA-256 of its DER, lower case, in groups of four
// ("1a2b 3c4d 5e6f 7a8b").
QString keyFingerprint(const QByteArray& publicKeyDer);

// --- key store (the per-user application data directory) -------------------
QString appDataDirectory(QString* error = nullptr);
QString privateKeyPath();
QString publicKeyPath();
bool savePrivateKey(const QString& base64, QString* error = nullptr);
bool savePublicKey(const QString& base64, QString* error = nullptr);
QByteArray readKeyFile(const QString& path, QString* error = nullptr);
QString loadPrivateKey(QString* error = nullptr);
QString loadPublicKey(QString* error = nullptr);
bool generateKeyPair(QString* error = nullptr);
bool ensureKeyPair(QString* error = nullptr);

// --- message envelope -------------------------------------------------------
struct EncryptedMessage
{
    bool ok = false;
    QString error;
    QString text;
    QString iv;
    QJsonArray recipientKeys;
    QJsonArray senderKeys;
};

struct WrappedKey
{
    QString deviceId;
    QString encryptedKey;
};

struct DecryptedMessage
{
    bool ok = false;
    QString error;
    QString text;
};

EncryptedMessage encryptForDevices(const QString& plainText, const QJsonArray& recipientDeviceKeys,
                                   const QJsonArray& senderDeviceKeys);
bool wrapKeyForDevices(const QJsonArray& deviceKeys, const QByteArray& aesKey, EncryptedMessage& message,
                       QJsonArray& output);
QList<WrappedKey> parseWrappedKeys(const QJsonArray& entries);
QString findWrappedKey(const QJsonArray& entries, const QString& deviceId);
DecryptedMessage decryptPayload(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId);
QString decryptMessageText(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId,
                           QString* error = nullptr);

} // namespace ChatCrypto
