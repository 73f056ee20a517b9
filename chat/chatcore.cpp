#include "chatcore.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonValue>

namespace ChatCore {

namespace {

const QString kCreatedAt = QStringLiteral("createdAt");
const QString kDeviceId = QStringLiteral("deviceId");
const QString kLegacyDeviceId = QStringLiteral("legacy");

// A missing createdAt is std::nullopt; one that does not parse is invalid.
// `localZone` is looked up once for all the items of a reply.
std::optional<QDateTime> createdAtOf(const QJsonObject& item, const QTimeZone& localZone)
{
    if (!item.contains(kCreatedAt))
        return std::nullopt;
    return ChatFormat::parseTimestamp(item.value(kCreatedAt).toString(), localZone);
}

GroupPosition positionOf(bool continues, bool continued)
{
    if (continues)
        return continued ? GroupPosition::Middle : GroupPosition::Last;
    return continued ? GroupPosition::First : GroupPosition::Single;
}

MessageRow messageRow(const HistoryEntry& entry, GroupPosition position)
{
    MessageRow row;
    row.entry = entry;
    row.position = position;
    row.alignRight = entry.mine;
    const bool peerHead = !entry.mine && startsGroup(position);
    row.showAvatar = peerHead;
    row.showPlaceholder = !entry.mine && !peerHead;
    row.showAuthor = peerHead;
    row.avatarText = ChatFormat::initials(entry.from);
    row.timeText = ChatFormat::messageTimeText(entry.createdAt);
    row.showTime = endsGroup(position) && !row.timeText.isEmpty();
    row.timeAlignment = entry.mine ? Qt::AlignRight : Qt::AlignLeft;
    return row;
}

} // namespace

Decryptor deviceDecryptor(const QString& myUsername, const QString& myDeviceId)
{
    return [myUsername, myDeviceId](const QJsonObject& message) {
        return ChatCrypto::decryptPayload(message, myUsername, myDeviceId);
    };
}

bool isEncrypted(const QJsonObject& item)
{
    const QJsonValue flag = item.value(QStringLiteral("encrypted"));
    return flag.isBool() && flag.toBool();
}

QString displayText(const QJsonObject& item, const Decryptor& decrypt, const QString& lockText)
{
    if (!isEncrypted(item))
        return item.value(QStringLiteral("text")).toString();
    QString text;
    if (decrypt) {
        const ChatCrypto::DecryptedMessage opened = decrypt(item);
        if (opened.ok)
            text = opened.text;
    }
    return text.isEmpty() ? lockText : text;
}

// --- conversation list --------------------------------------------------------

std::optional<ConversationRow> conversationRow(const QJsonValue& item, const Decryptor& decrypt, const QDateTime& now,
                                               Language language, const QTimeZone& localZone)
{
    if (!item.isObject())
        return std::nullopt;
    const QJsonObject object = item.toObject();
    ConversationRow row;
    row.peer = object.value(QStringLiteral("peer")).toString().trimmed();
    if (row.peer.isEmpty())
        return std::nullopt;
    row.initials = ChatFormat::initials(row.peer);
    row.preview = displayText(object, decrypt, pick(Texts::chatLockedPreview, language));
    const std::optional<QDateTime> createdAt = createdAtOf(object, localZone);
    if (createdAt)
        row.timeText = ChatFormat::listTimeText(*createdAt, now);
    return row;
}

QList<ConversationRow> conversationRows(const QJsonArray& items, const Decryptor& decrypt, const QDateTime& now,
                                        Language language)
{
    QList<ConversationRow> rows;
    const QTimeZone localZone = QTimeZone::systemTimeZone();
    for (const QJsonValue& item : items) {
        if (std::optional<ConversationRow> row = conversationRow(item, decrypt, now, language, localZone))
            rows.append(std::move(*row));
    }
    return rows;
}

// --- chat view ------------------------------------------------------------------

QList<HistoryEntry> historyEntries(const QJsonArray& items, const QString& myUsername, const Decryptor& decrypt,
                                   const QDateTime& now, Language language)
{
    const QString lockText = pick(Texts::chatLockedMessage, language);
    const QTimeZone localZone = QTimeZone::systemTimeZone();
    QList<HistoryEntry> entries;
    for (const QJsonValue& item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject object = item.toObject();
        HistoryEntry entry;
        entry.from = object.value(QStringLiteral("from")).toString().trimmed();
        entry.text = displayText(object, decrypt, lockText);
        entry.createdAt = createdAtOf(object, localZone).value_or(now.toLocalTime());
        entry.mine = ChatFormat::isOwnAuthor(entry.from, myUsername);
        entries.append(entry);
    }
    return entries;
}

bool historyReplyApplies(const QString& peer, const QString& currentPeer) { return peer == currentPeer; }

bool continuesGroup(const HistoryEntry& previous, const HistoryEntry& next)
{
    if (!previous.createdAt.isValid() || !next.createdAt.isValid() || previous.notice || next.notice)
        return false;
    if (previous.from.toLower() != next.from.toLower())
        return false;
    if (previous.createdAt.date() != next.createdAt.date())
        return false;
    return previous.createdAt.secsTo(next.createdAt) < kGroupGapSeconds;
}

bool startsGroup(GroupPosition position)
{
    return position == GroupPosition::Single || position == GroupPosition::First;
}

bool endsGroup(GroupPosition position) { return position == GroupPosition::Single || position == GroupPosition::Last; }

QList<HistoryRow> historyRows(const QList<HistoryEntry>& entries, const QDate& today, Language language)
{
    QList<HistoryRow> rows;
    QDate separatorDate;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const HistoryEntry& entry = entries.at(i);
        const QDate date = entry.createdAt.date();
        if (date.isValid() && date != separatorDate) {
            HistoryRow separator;
            separator.kind = HistoryRow::Kind::Separator;
            separator.separatorDate = date;
            separator.separatorText = ChatFormat::separatorText(date, today, language);
            rows.append(separator);
            separatorDate = date;
        }
        if (entry.notice) {
            HistoryRow notice;
            notice.kind = HistoryRow::Kind::Notice;
            notice.separatorText = entry.text;
            rows.append(notice);
            continue;
        }
        // Joining needs the same local date, so no group runs across a separator.
        const bool continues = i > 0 && continuesGroup(entries.at(i - 1), entry);
        const bool continued = i + 1 < entries.size() && continuesGroup(entry, entries.at(i + 1));
        HistoryRow row;
        row.kind = HistoryRow::Kind::Message;
        row.message = messageRow(entry, positionOf(continues, continued));
        rows.append(row);
    }
    return rows;
}

QList<HistoryEntry> withNotices(const QList<HistoryEntry>& entries, const QList<HistoryEntry>& notices)
{
    QList<HistoryEntry> merged;
    merged.reserve(entries.size() + notices.size());
    qsizetype next = 0;
    for (const HistoryEntry& entry : entries) {
        while (next < notices.size() && entry.createdAt.isValid() && notices.at(next).createdAt < entry.createdAt)
            merged.append(notices.at(next++));
        merged.append(entry);
    }
    while (next < notices.size())
        merged.append(notices.at(next++));
    return merged;
}

QByteArray envelopeIdentity(const QJsonObject& item)
{
    const QJsonValue id = item.value(QStringLiteral("id"));
    if (id.isString() || id.isDouble()) {
        const QString idText = id.isString() ? id.toString() : QString::number(id.toDouble(), 'g', 17);
        return QByteArrayLiteral("id:") + idText.toUtf8() + '/' + item.value(QStringLiteral("iv")).toString().toUtf8();
    }
    return QByteArrayLiteral("sha256:")
           + QCryptographicHash::hash(QJsonDocument(item).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
}

// --- sending --------------------------------------------------------------------

QString sendText(const QString& input) { return input.trimmed(); }

bool shouldSend(const QString& currentPeer, const QString& input)
{
    return !currentPeer.isEmpty() && !sendText(input).isEmpty();
}

MessageKey messageKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (key == Qt::Key_Return)
        return shift ? MessageKey::NewLine : MessageKey::Send;
    if (key == Qt::Key_Enter)
        return shift ? MessageKey::NewLine : MessageKey::Ignored;
    return MessageKey::Typing;
}

bool keysReplyApplies(const QString& username, const QString& currentPeer, const QString& pendingText)
{
    return username == currentPeer && !pendingText.isEmpty();
}

QJsonArray recipientEntries(const QJsonArray& keys, const QString& legacyPublicKey)
{
    QJsonArray entries = keys;
    if (entries.isEmpty() && !legacyPublicKey.isEmpty()) {
        entries.append(QJsonObject{
            {kDeviceId, kLegacyDeviceId},
            {QStringLiteral("publicKeyBase64"), legacyPublicKey},
        });
    }
    return entries;
}

QJsonArray senderEntries(const QJsonArray& myDeviceKeys, const QString& myDeviceId)
{
    for (const QJsonValue& key : myDeviceKeys) {
        if (key.isObject() && key.toObject().value(kDeviceId).toString() == myDeviceId)
            return QJsonArray{key};
    }
    return {};
}

KeysReplyPlan planKeysReply(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                            const QString& currentPeer, const QString& pendingText, const QJsonArray& myDeviceKeys,
                            const QString& myDeviceId, Language language)
{
    KeysReplyPlan plan;
    if (!keysReplyApplies(username, currentPeer, pendingText))
        return plan;
    plan.recipientKeys = recipientEntries(keys, legacyPublicKey);
    if (plan.recipientKeys.isEmpty()) {
        plan.action = KeysReplyPlan::Action::Warn;
        plan.warning = pick(Texts::chatNoRecipientKeys, language);
        return plan;
    }
    plan.action = KeysReplyPlan::Action::Encrypt;
    plan.peer = currentPeer;
    plan.text = pendingText;
    plan.senderKeys = senderEntries(myDeviceKeys, myDeviceId);
    return plan;
}

SendPlan planSend(const QString& peer, const ChatCrypto::EncryptedMessage& envelope, Language language)
{
    SendPlan plan;
    if (!envelope.ok) {
        plan.warning = ChatFormat::encryptionFailedText(envelope.error, language);
        return plan;
    }
    plan.ok = true;
    plan.message.to = peer;
    plan.message.text = envelope.text;
    plan.message.iv = envelope.iv;
    plan.message.recipientKeys = envelope.recipientKeys;
    plan.message.senderKeys = envelope.senderKeys;
    return plan;
}

// --- user search ----------------------------------------------------------------

QString searchQuery(const QString& fieldText) { return fieldText.trimmed(); }

bool searchesAsYouType(const QString& query) { return query.size() >= kSearchMinTypedLength; }

bool searchesOnReturn(const QString& query) { return !query.isEmpty(); }

QList<SearchResult> searchResults(const QJsonArray& users)
{
    QList<SearchResult> results;
    for (const QJsonValue& user : users) {
        if (!user.isObject())
            continue;
        const QString name = user.toObject().value(QStringLiteral("username")).toString().trimmed();
        if (name.isEmpty())
            continue;
        results.append({QString::fromUtf8(kSearchResultPrefix) + name, name});
    }
    return results;
}

QList<DeviceRow> deviceRows(const QJsonArray& keys, const QString& ownDeviceId)
{
    QList<DeviceRow> rows;
    for (const QJsonValue& value : keys) {
        const QJsonObject key = value.toObject();
        DeviceRow row;
        const QString id = key.value(QLatin1String("deviceId")).toString();
        row.name = key.value(QLatin1String("deviceName")).toString().trimmed();
        if (row.name.isEmpty())
            row.name = id;
        QString error;
        const QByteArray der = ChatCrypto::decodeBase64(key.value(QLatin1String("publicKeyBase64")).toString(), &error);
        if (error.isEmpty() && !der.isEmpty())
            row.fingerprint = ChatCrypto::keyFingerprint(der);
        row.thisDevice = !id.isEmpty() && id == ownDeviceId;
        rows.append(row);
    }
    return rows;
}

} // namespace ChatCore
