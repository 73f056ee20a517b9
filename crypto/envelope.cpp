// The message envelope: a text sealed with a fresh AES-256-GCM key, and that
// key wrapped with RSA-OAEP for every device that may read the message.

#include "crypto/chatcrypto.h"
#include "crypto/opensslholders.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QJsonValue>

namespace ChatCrypto {

using namespace Detail;

namespace {

constexpr qsizetype MessageKeyLength = 32;
constexpr qsizetype MessageIvLength = 12;

bool fillRandom(QByteArray& buffer) { return RAND_bytes(bytes(buffer), static_cast<int>(buffer.size())) == 1; }

QString trimmedString(const QJsonObject& object, const QString& name)
{
    return object.value(name).toString().trimmed();
}

// A step of opening a message: an empty result fails with the working error
// text when it holds one, else with the step's own text.
bool stepFailed(bool emptyResult, const QString& workingError, const char* fallback, DecryptedMessage& out)
{
    if (!emptyResult)
        return false;
    out.error = workingError.isEmpty() ? QString::fromLatin1(fallback) : workingError;
    return true;
}

} // namespace

EncryptedMessage encryptForDevices(const QString& plainText, const QJsonArray& recipientDeviceKeys,
                                   const QJsonArray& senderDeviceKeys, const QByteArray& contentDocument)
{
    EncryptedMessage message;
    if (plainText.isEmpty()) {
        message.error = QStringLiteral("Plain text is empty.");
        return message;
    }
    if (recipientDeviceKeys.isEmpty()) {
        message.error = QStringLiteral("Recipient has no registered device keys.");
        return message;
    }

    // The message key lives only for the duration of this call.
    QByteArray aesKey(MessageKeyLength, '\0');
    const ScopedWipe wipeKey(aesKey);
    QByteArray iv(MessageIvLength, '\0');
    if (!fillRandom(aesKey) || !fillRandom(iv)) {
        message.error = QStringLiteral("Could not generate random key/IV: %1").arg(openSslErrorText());
        return message;
    }

    const QByteArray sealed = aesGcmEncrypt(aesKey, iv, plainText.toUtf8(), &message.error);
    if (sealed.isEmpty())
        return message;
    message.text = encodeBase64(sealed);
    message.iv = encodeBase64(iv);
    if (!contentDocument.isEmpty()) {
        QByteArray contentIv(MessageIvLength, '\0');
        if (!fillRandom(contentIv)) {
            message.error = QStringLiteral("Could not generate random key/IV: %1").arg(openSslErrorText());
            return message;
        }
        const QByteArray content = aesGcmEncrypt(aesKey, contentIv, contentDocument, &message.error);
        if (content.isEmpty())
            return message;
        message.contentIv = encodeBase64(contentIv);
        message.content = encodeBase64(content);
    }

    if (!wrapKeyForDevices(recipientDeviceKeys, aesKey, message, message.recipientKeys))
        return message;
    if (message.recipientKeys.isEmpty()) {
        message.error = QStringLiteral("No valid recipient device keys found.");
        return message;
    }
    if (!senderDeviceKeys.isEmpty() && !wrapKeyForDevices(senderDeviceKeys, aesKey, message, message.senderKeys))
        return message;

    message.ok = true;
    return message;
}

bool wrapKeyForDevices(const QJsonArray& deviceKeys, const QByteArray& aesKey, EncryptedMessage& message,
                       QJsonArray& output)
{
    for (const QJsonValue& element : deviceKeys) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QString deviceId = trimmedString(entry, QStringLiteral("deviceId"));
        const QString publicKeyBase64 = trimmedString(entry, QStringLiteral("publicKeyBase64"));
        if (deviceId.isEmpty() || publicKeyBase64.isEmpty())
            continue;

        QString decodeError;
        const QByteArray publicKey = decodeBase64(publicKeyBase64, &decodeError);
        if (publicKey.isEmpty()) {
            // One pass over the template, so a '%' in the identifier stays as it is.
            message.error =
                QStringLiteral("Could not decode public key for device '%1': %2").arg(deviceId, decodeError);
            return false;
        }

        QString rsaError;
        const QByteArray wrapped = rsaOaepEncrypt(publicKey, aesKey, &rsaError);
        if (wrapped.isEmpty()) {
            message.error = QStringLiteral("RSA encrypt failed for device '%1': %2").arg(deviceId, rsaError);
            return false;
        }

        output.append(QJsonObject{{QStringLiteral("deviceId"), deviceId},
                                  {QStringLiteral("encryptedKey"), encodeBase64(wrapped)}});
    }
    return true;
}

QList<WrappedKey> parseWrappedKeys(const QJsonArray& entries)
{
    QList<WrappedKey> keys;
    for (const QJsonValue& element : entries) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        WrappedKey key{trimmedString(entry, QStringLiteral("deviceId")),
                       trimmedString(entry, QStringLiteral("encryptedKey"))};
        if (!key.deviceId.isEmpty() && !key.encryptedKey.isEmpty())
            keys.append(key);
    }
    return keys;
}

QString findWrappedKey(const QJsonArray& entries, const QString& deviceId)
{
    const QString wanted = deviceId.trimmed().toLower();
    for (const WrappedKey& key : parseWrappedKeys(entries)) {
        if (key.deviceId.toLower() == wanted)
            return key.encryptedKey;
    }
    return {};
}

namespace {

// The steps of opening a message up to the key: the encrypted flag, the text
// and IV, and this device's wrapped key. False with `result` final when done.
bool prepareOpening(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId,
                    DecryptedMessage& result, QString& wrappedKey)
{
    // Only the JSON boolean true marks an encrypted message.
    const QJsonValue encrypted = message.value(QStringLiteral("encrypted"));
    if (!encrypted.isBool() || !encrypted.toBool()) {
        result.ok = true;
        result.text = message.value(QStringLiteral("text")).toString();
        return false;
    }
    if (trimmedString(message, QStringLiteral("text")).isEmpty()
        || trimmedString(message, QStringLiteral("iv")).isEmpty()) {
        result.error = QStringLiteral("Encrypted payload is missing text or iv.");
        return false;
    }
    // The author reads the sender's copy; everybody else the recipients'.
    const QString from = trimmedString(message, QStringLiteral("from")).toLower();
    const bool sentByMe = myUsername.trimmed().toLower() == from;
    const QJsonArray keyEntries =
        message.value(sentByMe ? QStringLiteral("senderKeys") : QStringLiteral("recipientKeys")).toArray();
    wrappedKey = findWrappedKey(keyEntries, myDeviceId);
    if (wrappedKey.isEmpty()) {
        result.error = QStringLiteral("No encrypted key found for device '%1'. The message was not encrypted for "
                                      "this device, or the key arrays are empty. Try re-registering your device key.")
                           .arg(myDeviceId);
        return false;
    }
    return true;
}

// The rest: decode, unwrap the message key, open the text.
void finishOpening(const QJsonObject& message, const QString& wrappedKey, const PrivateKey& key,
                   DecryptedMessage& result)
{
    QString error;
    const QByteArray wrapped = decodeBase64(wrappedKey, &error);
    if (stepFailed(wrapped.isEmpty(), error, "Encrypted key decode failed.", result))
        return;
    const QByteArray ivBytes = decodeBase64(trimmedString(message, QStringLiteral("iv")), &error);
    if (stepFailed(ivBytes.isEmpty(), error, "IV decode failed.", result))
        return;
    const QByteArray sealed = decodeBase64(trimmedString(message, QStringLiteral("text")), &error);
    if (stepFailed(sealed.isEmpty(), error, "Ciphertext decode failed.", result))
        return;

    // The message key lives only for the duration of this call.
    QByteArray aesKey = key.decrypt(wrapped, &error);
    const ScopedWipe wipeKey(aesKey);
    if (stepFailed(aesKey.isEmpty(), error, "RSA decrypt failed.", result))
        return;

    const QByteArray opened = aesGcmDecrypt(aesKey, ivBytes, sealed, &error);
    if (!opened.isEmpty() || error.isEmpty()) {
        result.ok = true;
        result.text = QString::fromUtf8(opened);
    } else {
        result.error = error;
        return;
    }
    // The content document is opened with the same key; one that does not
    // open leaves the text alone.
    const QJsonObject content = message.value(QLatin1String(kContentMember)).toObject();
    const QByteArray contentIv = QByteArray::fromBase64(trimmedString(content, QStringLiteral("iv")).toLatin1());
    const QByteArray contentSealed = QByteArray::fromBase64(trimmedString(content, QStringLiteral("text")).toLatin1());
    if (!contentIv.isEmpty() && !contentSealed.isEmpty())
        result.content = aesGcmDecrypt(aesKey, contentIv, contentSealed);
}

} // namespace

DecryptedMessage decryptPayload(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId)
{
    DecryptedMessage result;
    QString wrappedKey;
    if (!prepareOpening(message, myUsername, myDeviceId, result, wrappedKey))
        return result;
    QString error;
    const QString privateKeyText = loadPrivateKey(&error);
    if (stepFailed(privateKeyText.isEmpty(), error, "Private key not found.", result))
        return result;
    QByteArray privateKeyDer = decodeBase64(privateKeyText, &error);
    const ScopedWipe wipeDer(privateKeyDer);
    if (stepFailed(privateKeyDer.isEmpty(), error, "Private key decode failed.", result))
        return result;
    const PrivateKey key = PrivateKey::fromDer(privateKeyDer, &error);
    if (stepFailed(key.isNull(), error, "Private key decode failed.", result))
        return result;
    finishOpening(message, wrappedKey, key, result);
    return result;
}

DecryptedMessage decryptPayload(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId,
                                const PrivateKey& key)
{
    DecryptedMessage result;
    QString wrappedKey;
    if (!prepareOpening(message, myUsername, myDeviceId, result, wrappedKey))
        return result;
    if (stepFailed(key.isNull(), QString(), "Private key not found.", result))
        return result;
    finishOpening(message, wrappedKey, key, result);
    return result;
}

QString decryptMessageText(const QJsonObject& message, const QString& myUsername, const QString& myDeviceId,
                           QString* error)
{
    const DecryptedMessage result = decryptPayload(message, myUsername, myDeviceId);
    if (!result.ok) {
        if (error)
            *error = result.error;
        return {};
    }
    if (error)
        error->clear();
    return result.text;
}

void releaseThreadState() { OPENSSL_thread_stop(); }

} // namespace ChatCrypto
