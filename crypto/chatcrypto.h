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
    // RSA-PSS (SHA-256, MGF1-SHA-256, salt of the hash's length) over `data`.
    QByteArray sign(const QByteArray& data, QString* error = nullptr) const;
    // An independent copy of the key for a thread that decrypts many
    // messages: threads decrypting with one key take turns at its shared
    // blinding state. Null when this handle is, or the copy fails.
    PrivateKey copy() const;

private:
    struct Data;
    std::shared_ptr<const Data> d_;
};

// Whether `signature` is this RSA public key's RSA-PSS signature (as
// PrivateKey::sign makes it) over `data`. The key may come as DER or PEM.
bool verifySignature(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature);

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
    // The sealed content document, under the same message key with its own IV
    // (both empty when none was given).
    QString contentIv;
    QString content;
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
    // The opened content document; empty when the message has none or it
    // does not open (the text is then all there is).
    QByteArray content;
};

// Seals `plainText` (and, when given, the small `contentDocument`) for the devices.
EncryptedMessage encryptForDevices(const QString& plainText, const QJsonArray& recipientDeviceKeys,
                                   const QJsonArray& senderDeviceKeys, const QByteArray& contentDocument = {});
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

// --- signed envelope --------------------------------------------------------
// The versioned tag that opens the signed bytes; it also keeps a signature
// over a message from ever being one over anything else the key signs.
inline constexpr char kEnvelopeSignatureTag[] = "kestrune-envelope-signature-v1";
// The members of a message that carry the signature and the sealed content document.
inline constexpr char kSignatureMember[] = "signature";
inline constexpr char kContentMember[] = "content";

// What the signature covers, the texts as they are on the wire.
struct SignedFields
{
    QString sender;          // the author's account
    QString deviceId;        // the signing device
    QString recipient;       // the other account of the conversation
    QString clientMessageId; // the sender's own id of the message
    QString sentAt;          // the sender's clock at the send (ISO 8601, UTC)
    QString iv;              // Base64, of the sealed text
    QString text;            // Base64 ciphertext
    bool hasContent = false; // a sealed content document goes with it
    QString contentIv;
    QString content;
    QList<WrappedKey> recipientKeys;
    QList<WrappedKey> senderKeys;
};

// The bytes signed: every field length-prefixed (4 bytes, big-endian); names
// and device ids trimmed, ASCII letters in lower case; the sealed parts as
// SHA-256 digests; the wrapped keys sorted. docs/TRUST.md gives them step by step.
QByteArray canonicalEnvelopeBytes(const SignedFields& fields);
// The signed fields of a message item as the service hands it back.
SignedFields signedFieldsOf(const QJsonObject& item);
// The "signature" member for a message with `fields`, signed with `key`;
// empty (and the error) when signing fails.
QJsonObject signatureMember(const SignedFields& fields, const PrivateKey& key, QString* error = nullptr);
bool isSigned(const QJsonObject& item);
// The device the "signature" member names (trimmed), empty when none.
QString signingDevice(const QJsonObject& item);
// Whether the item's signature is valid for `publicKey` over its own fields.
bool verifyEnvelope(const QJsonObject& item, const QByteArray& publicKey);

// Frees what the crypto library keeps for the calling thread (its error queue
// among others). A pool thread that opened envelopes calls this when its job
// ends: such threads may outlive the library's own clean-up at exit, and what
// they still hold would then never be freed. The next call on the thread sets
// it up again.
void releaseThreadState();

} // namespace ChatCrypto
