/*
 * Turns the waiting messages into JSON for the account file and back, and makes the message ids
 * and the device-only sealed texts that the entries carry. save() hands the output of toJson() to
 * the AccountFile layer; load() passes the bytes read to fromJson(), which tests the entries one
 * by one. An entry that fails is dropped without stopping the rest, and load() then reports
 * Damaged beside the entries that did read. The sealing itself is left to DraftFile.
 */
#include "chat/outboxfile.h"

#include "chat/draftfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace OutboxFile {

namespace {
constexpr int kVersion = 1;
// Written as hex, 16 bytes give the 32 digits that isClientMessageId() asks for, so the two must
// change together.
constexpr int kIdBytes = 16;
// Far above what many waiting messages take; a bigger file is not read.
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

bool isClientMessageId(const QString& id)
{
    // Lower case, as QByteArray::toHex() writes it; an id in upper case is turned away.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(id).hasMatch();
}
} // namespace

QString newClientMessageId()
{
    QByteArray bytes(kIdBytes, Qt::Uninitialized);
    // Fills the whole array, which starts uninitialized, from the operating system's random
    // source.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

QJsonObject keep(const QString& text, const QString& deviceId, const QString& publicKeyBase64)
{
    // The drafts' sealing, for one text: only this device's key opens it.
    const QByteArray sealed = DraftFile::seal({{QStringLiteral("text"), text}}, deviceId, publicKeyBase64);
    // Bytes that do not parse as a JSON object give an empty object here, which is how a failed
    // sealing shows to the caller.
    return QJsonDocument::fromJson(sealed).object();
}

QString reopen(const QJsonObject& kept, const QString& deviceId, const ChatCrypto::PrivateKey& key)
{
    return DraftFile::open(QJsonDocument(kept).toJson(QJsonDocument::Compact), deviceId, key)
        .value(QStringLiteral("text"));
}

QByteArray toJson(const QList<Pending>& pending)
{
    QJsonArray list;
    for (const Pending& item : pending) {
        QJsonObject entry{{QStringLiteral("clientMessageId"), item.clientMessageId},
                          {QStringLiteral("peer"), item.peer},
                          {QStringLiteral("createdAt"), item.createdAt.toUTC().toString(Qt::ISODateWithMs)},
                          {QStringLiteral("envelope"), item.envelope},
                          {QStringLiteral("sealedFor"), QJsonArray::fromStringList(item.sealedFor)}};
        // The device-only copy is written just while there is no envelope, so the first save after
        // the message is sealed for its recipient drops it from the file.
        if (item.envelope.isEmpty())
            entry.insert(QStringLiteral("kept"), item.kept);
        list.append(entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), kVersion}, {QStringLiteral("pending"), list}})
        .toJson(QJsonDocument::Compact);
}

QList<Pending> fromJson(const QByteArray& json, bool* complete)
{
    QList<Pending> pending;
    bool whole = true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = document.object();
    // A missing version reads as 0 and fails like a wrong one. Nothing is taken from such a file,
    // and it counts as incomplete.
    if (error.error != QJsonParseError::NoError || root.value(QStringLiteral("version")).toInt() != kVersion) {
        if (complete)
            *complete = false;
        return pending;
    }
    for (const QJsonValue& value : root.value(QStringLiteral("pending")).toArray()) {
        const QJsonObject item = value.toObject();
        Pending entry;
        entry.clientMessageId = item.value(QStringLiteral("clientMessageId")).toString();
        entry.peer = item.value(QStringLiteral("peer")).toString();
        entry.createdAt = QDateTime::fromString(item.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
        entry.envelope = item.value(QStringLiteral("envelope")).toObject();
        for (const QJsonValue& device : item.value(QStringLiteral("sealedFor")).toArray())
            entry.sealedFor.append(device.toString());
        // Only what was sealed is ever posted from here.
        // The client posts the flag as the number 1, the service answers with a boolean.
        const QJsonValue encrypted = entry.envelope.value(QStringLiteral("encrypted"));
        // QJsonValue does not convert between types: toBool() of the number 1 is false and toInt()
        // of true is 0, so both forms are tested.
        bool sealed = (encrypted.toBool() || encrypted.toInt() == 1)
                      && !entry.envelope.value(QStringLiteral("iv")).toString().isEmpty();
        if (entry.envelope.isEmpty()) {
            // A text kept for this device until the recipient's keys are known.
            entry.kept = item.value(QStringLiteral("kept")).toObject();
            sealed = !entry.kept.value(QStringLiteral("iv")).toString().isEmpty()
                     && !entry.kept.value(QStringLiteral("keys")).toArray().isEmpty();
        }
        if (!isClientMessageId(entry.clientMessageId) || entry.peer.isEmpty() || !entry.createdAt.isValid()
            || !sealed) {
            // One bad entry costs itself alone, but the caller learns that the list is not whole.
            whole = false;
            continue;
        }
        pending.append(entry);
    }
    if (complete)
        *complete = whole;
    return pending;
}

QString path(const QString& directory, const QString& account)
{
    return AccountFile::path(directory, QStringLiteral("outbox"), account);
}

Loaded load(const QString& filePath)
{
    const AccountFile::Loaded file = AccountFile::load(filePath, kMaxFileBytes);
    // Any state but Read is passed on as it is, with an empty list.
    if (file.state != AccountFile::State::Read)
        return {file.state, {}};
    bool complete = false;
    Loaded loaded{AccountFile::State::Read, fromJson(file.bytes, &complete)};
    // The entries that did read stay in `loaded.pending`.
    if (!complete)
        loaded.state = AccountFile::State::Damaged;
    return loaded;
}

bool save(const QString& filePath, const QList<Pending>& pending)
{
    return AccountFile::save(filePath, toJson(pending));
}

} // namespace OutboxFile
