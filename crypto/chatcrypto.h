#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// Stateless end-to-end encryption over OpenSSL 3 (EVP). Every operation that can
// fail returns an empty result (or false) and, given a non-null error pointer,
// replaces that text with an English message; on success the text is untouched.
namespace ChatCrypto {

// --- primitives -------------------------------------------------------------
QString openSslErrorText();
// The version of the OpenSSL library in use, as it names itself ("OpenSSL 3.0.15 3 Sep 2024").
QString openSslVersion();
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
// A public key's fingerprint: SHA-256 over its DER SubjectPublicKeyInfo, as 64
// lower-case hex digits. The key may come as DER or PEM (the forms a message
// can be sealed for); both forms of one key give one fingerprint. Empty when
// the bytes are no public key.
QString publicKeyFingerprint(const QByteArray& publicKey);
// The short form for comparing devices by eye: the first 16 hex digits in
// groups of four ("1a2b 3c4d 5e6f 7a8b").
QString shortFingerprint(const QString& fingerprint);
// All the digits given, in groups of four.
QString groupedFingerprint(const QString& fingerprint);
// The short fingerprint of a key; empty when it is no public key.
QString keyFingerprint(const QByteArray& publicKey);

// A parsed RSA private key. Copies share the one parsed key, which is never
// changed, so a copy may be used on another thread; the key is freed (and its
// numbers cleared) when the last copy goes.
class PrivateKey
{
public:
    // A PKCS#1 or PKCS#8 DER key; a null handle (and the error) when it does not parse.
    static PrivateKey fromDer(const QByteArray& privateKeyDer, QString* error = nullptr);
    bool isNull() const { return !d_; }
    // RSA-OAEP (SHA-256) with this key.
    QByteArray decrypt(const QByteArray& ciphertext, QString* error = nullptr) const;
    // An independent copy of the key for a thread that decrypts many
    // messages: threads decrypting with one key take turns at its shared
    // blinding state. Null when this handle is, or the copy fails.
    PrivateKey copy() const;

private:
    struct Data;
    std::shared_ptr<const Data> d_;
};

// --- key store (the per-user application data directory) -------------------
QString appDataDirectory(QString* error = nullptr);
QString privateKeyPath();
QString publicKeyPath();
// The key pair the calls of this process use: the installation's first one
// (an empty name, the default) or another account's of this installation,
// whose files carry `keySet` (a file-name-safe name) in their names.
void useKeySet(const QString& keySet);
const QString& keySet();
QString privateKeyPath(const QString& keySet);
QString publicKeyPath(const QString& keySet);
bool savePrivateKey(const QString& base64, QString* error = nullptr);
bool savePublicKey(const QString& base64, QString* error = nullptr);
QByteArray readKeyFile(const QString& path, QString* error = nullptr);
QString loadPrivateKey(QString* error = nullptr);
QString loadPublicKey(QString* error = nullptr);
bool generateKeyPair(QString* error = nullptr);
bool ensureKeyPair(QString* error = nullptr);

// This device's private key, parsed once and again only when the key file
// holds another key (the small file is read on every call). Not for
// use from several threads: hand the PrivateKey it gives to other threads.
class DeviceKeyHolder
{
public:
    PrivateKey current(QString* error = nullptr);
    // Drops the parsed key (sign-out).
    void release();

private:
    PrivateKey key_;
    QByteArray keyDigest_; // SHA-256 of the file text the key was parsed from
};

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
// The same with a key parsed beforehand; safe to call from several threads at once.
DecryptedMessage decryptPayload(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId,
                                const PrivateKey& key);
QString decryptMessageText(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId,
                           QString* error = nullptr);

// Frees what the crypto library keeps for the calling thread (its error queue
// among others). A pool thread that opened envelopes calls this when its job
// ends: such threads may outlive the library's own clean-up at exit, and what
// they still hold would then never be freed. The next call on the thread sets
// it up again.
void releaseThreadState();

} // namespace ChatCrypto
