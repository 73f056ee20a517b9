/*
 * Keeps unsent drafts in one encrypted file per account, sealed for this device's own public key
 * as if they were a message to it. save turns the map into JSON, encrypts it through seal and
 * hands the bytes to AccountFile; load reads them back and open reverses the steps with the
 * private key. The device id given when loading has to find the wrapped key stored at saving.
 * Reading failures give an empty map rather than an error.
 */
#include "chat/draftfile.h"

#include "base/accountfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DraftFile {

namespace {
// open accepts only this number, so raising it makes existing files read as having no drafts.
constexpr int kVersion = 1;
// Far above what the drafts of many conversations take; a bigger file is not read.
constexpr qint64 kMaxFileBytes = 16LL * 1024 * 1024;
constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 12;
} // namespace

QString path(const QString& directory, const QString& account)
{
    return AccountFile::path(directory, QStringLiteral("drafts"), account);
}

QByteArray seal(const Texts& texts, const QString& deviceId, const QString& publicKeyBase64)
{
    QJsonObject plain;
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        plain.insert(it.key(), it.value());
    const QString inner = QString::fromUtf8(QJsonDocument(plain).toJson(QJsonDocument::Compact));
    const QJsonArray ownDevice{
        QJsonObject{{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("publicKeyBase64"), publicKeyBase64}}};
    const ChatCrypto::EncryptedMessage sealed = ChatCrypto::encryptForDevices(inner, ownDevice, {});
    // An empty result signals failure, and save then leaves the existing file as it was.
    if (!sealed.ok)
        return {};
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), kVersion},
                                     {QStringLiteral("iv"), sealed.iv},
                                     {QStringLiteral("text"), sealed.text},
                                     {QStringLiteral("keys"), sealed.recipientKeys}})
        .toJson(QJsonDocument::Compact);
}

Texts open(const QByteArray& bytes, const QString& deviceId, const ChatCrypto::PrivateKey& key)
{
    Texts texts;
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    // Broken JSON parses to an empty object, whose missing version reads as 0 and is turned away
    // here as well.
    if (root.value(QStringLiteral("version")).toInt() != kVersion || key.isNull())
        return texts;
    const QString wrapped = ChatCrypto::findWrappedKey(root.value(QStringLiteral("keys")).toArray(), deviceId);
    if (wrapped.isEmpty())
        return texts;
    QByteArray messageKey = key.decrypt(ChatCrypto::decodeBase64(wrapped));
    const QByteArray iv = ChatCrypto::decodeBase64(root.value(QStringLiteral("iv")).toString());
    if (messageKey.size() != kKeyBytes || iv.size() != kIvBytes)
        return texts;
    const QByteArray inner = ChatCrypto::aesGcmDecrypt(
        messageKey, iv, ChatCrypto::decodeBase64(root.value(QStringLiteral("text")).toString()));
    messageKey.fill('\0');
    const QJsonObject plain = QJsonDocument::fromJson(inner).object();
    for (auto it = plain.constBegin(); it != plain.constEnd(); ++it) {
        // Blank drafts are dropped, but the others keep their spacing: "  hi " is returned
        // unchanged, "   " is not returned.
        if (it.value().isString() && !it.key().isEmpty() && !it.value().toString().trimmed().isEmpty())
            texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

bool save(const QString& filePath, const Texts& texts, const QString& deviceId, const QString& publicKeyBase64)
{
    // No drafts means no file, so the result is then that of the removal.
    if (texts.isEmpty())
        return remove(filePath);
    const QByteArray sealed = seal(texts, deviceId, publicKeyBase64);
    return !sealed.isEmpty() && AccountFile::save(filePath, sealed);
}

Texts load(const QString& filePath, const QString& deviceId, const ChatCrypto::PrivateKey& key)
{
    const AccountFile::Loaded file = AccountFile::load(filePath, kMaxFileBytes);
    // A missing file and one over the size limit look the same to the caller: no drafts.
    if (file.state != AccountFile::State::Read)
        return {};
    return open(file.bytes, deviceId, key);
}

bool remove(const QString& filePath) { return AccountFile::remove(filePath); }

} // namespace DraftFile
