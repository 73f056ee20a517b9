/*
 * Turns the service's JSON items into rows a view can show, and a typed text with fetched device
 * keys into a plan for what to post. For an open chat, historyEntries decrypts, drops repeats and
 * applies the authorship check, withNotices merges in the client's own lines, and historyRows
 * groups the result under date separators. For a send, planKeysReply picks the devices to seal for
 * and planSend turns the sealed envelope into the outgoing message. The functions keep no state
 * between calls: the current time, language, device identity and the decrypting and proof
 * callbacks come in as arguments.
 */
#include "chat/chatcore.h"

#include "chat/bidisafe.h"
#include "chat/devicetrust.h"
#include "chat/texts.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <algorithm>

namespace ChatCore {

namespace {

const QString kCreatedAt = QStringLiteral("createdAt");
const QString kDeviceId = QStringLiteral("deviceId");
// The device id recipientEntries gives the entry it makes from an account-level key.
const QString kLegacyDeviceId = QStringLiteral("legacy");
const QString kPublicKeyBase64 = QStringLiteral("publicKeyBase64");

// A missing createdAt is std::nullopt; one that does not parse is invalid.
// `localZone` is looked up once for all the items of a reply.
std::optional<QDateTime> createdAtOf(const QJsonObject& item, const QTimeZone& localZone)
{
    // The two failures must stay apart: historyEntries puts the current time in for a missing
    // stamp, but keeps an invalid one, which then gets no separator and joins no group.
    if (!item.contains(kCreatedAt))
        return std::nullopt;
    return ChatFormat::parseTimestamp(item.value(kCreatedAt).toString(), localZone);
}

// `continues` looks back at the previous entry, `continued` ahead to the next. Of three joined
// messages the first has (false, true) and is First, the second (true, true) Middle, the third
// (true, false) Last.
GroupPosition positionOf(bool continues, bool continued)
{
    if (continues)
        return continued ? GroupPosition::Middle : GroupPosition::Last;
    return continued ? GroupPosition::First : GroupPosition::Single;
}

MessageRow messageRow(const HistoryEntry& entry, GroupPosition position, ChatFormat::ClockStyle clock,
                      Language language)
{
    MessageRow row;
    row.entry = entry;
    row.position = position;
    row.alignRight = entry.mine;
    // Own messages get neither avatar nor placeholder. A peer's message gets exactly one of the
    // two, so its bubbles keep the same indent through a group.
    const bool peerHead = !entry.mine && startsGroup(position);
    row.showAvatar = peerHead;
    row.showPlaceholder = !entry.mine && !peerHead;
    row.showAuthor = peerHead;
    row.avatarText = ChatFormat::initials(entry.from);
    row.timeText = ChatFormat::messageTimeText(entry.createdAt, clock, language);
    // The mark shares the time's label, so it stands alone when the time did not parse and follows
    // the time otherwise, as in "14:05 · " and then the mark.
    if (!entry.mark.isEmpty())
        row.timeText = row.timeText.isEmpty() ? entry.mark : row.timeText + QStringLiteral(" · ") + entry.mark;
    // Normally only the last message of a group shows its time, but a marked one shows it anywhere
    // in the group, or its mark would go unseen.
    row.showTime = (endsGroup(position) || !entry.mark.isEmpty()) && !row.timeText.isEmpty();
    row.timeAlignment = entry.mine ? Qt::AlignRight : Qt::AlignLeft;
    return row;
}

// How a message's proof shows: a message that is not its author's becomes a
// warning row with its text behind the warning; the others keep their bubble.
void applyProof(HistoryEntry& entry, MessageProof::State state, Language language)
{
    entry.proof = state;
    switch (state) {
    case MessageProof::State::Verified:
        return;
    case MessageProof::State::Unsigned:
        entry.mark = pick(Texts::proofNotSigned, language);
        entry.markExplained = pick(Texts::proofNotSignedExplained, language);
        return;
    // The text stays in the bubble beside the mark here, while provenPreview replaces the text in
    // this state.
    case MessageProof::State::Unchecked:
        entry.mark = pick(Texts::proofChecking, language);
        return;
    case MessageProof::State::Unverified:
    case MessageProof::State::NotEncrypted: {
        const TextPair& warning =
            state == MessageProof::State::NotEncrypted ? Texts::proofNotEncrypted : Texts::proofUnverified;
        // The two templates are filled separately and joined afterwards, so a "%1" inside the name
        // or the message is not taken for a placeholder of the other. The entry's name and text
        // must be set before this runs.
        entry.text = pick(warning, language).arg(entry.from) + QLatin1Char('\n')
                     + pick(Texts::proofHiddenText, language).arg(entry.text);
        // As a notice the entry gets a full-width row of its own in historyRows and breaks the
        // group around it. Clearing `mine` keeps a message that merely claims the signed-in user
        // from counting as theirs.
        entry.notice = true;
        entry.mine = false;
        return;
    }
    }
}

} // namespace

Decryptor deviceDecryptor(const QString& myUsername, const QString& myDeviceId)
{
    // The names are captured by value, so the decryptor can outlive the strings it was made from.
    // It stays bound to them: another user or device needs a new decryptor.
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
        return BidiSafe::shown(item.value(QStringLiteral("text")).toString());
    // The item's own text field is never shown for an encrypted item. No decryptor, a failed
    // opening and an empty result all leave `text` empty and so end in `lockText`.
    QString text;
    if (decrypt) {
        const ChatCrypto::DecryptedMessage opened = decrypt(item);
        if (opened.ok)
            text = opened.text;
    }
    return text.isEmpty() ? lockText : BidiSafe::shown(text);
}

// --- conversation list --------------------------------------------------------

QString provenPreview(const QString& text, const QString& from, MessageProof::State state, Language language)
{
    // `text` is expected ready for display, as displayText returns it, and passes through
    // unchanged. `from` is taken raw and made displayable here.
    switch (state) {
    case MessageProof::State::Verified:
    case MessageProof::State::Unsigned:
        return text;
    case MessageProof::State::Unchecked:
        return pick(Texts::proofChecking, language);
    case MessageProof::State::Unverified:
        return pick(Texts::proofUnverified, language).arg(BidiSafe::shown(from));
    case MessageProof::State::NotEncrypted:
        return pick(Texts::proofNotEncrypted, language).arg(BidiSafe::shown(from));
    }
    // Reached only by a value outside the enumerators, which then shows as an empty preview.
    return {};
}

std::optional<ConversationRow> conversationRow(const QJsonValue& item, const Decryptor& decrypt, const QDateTime& now,
                                               Language language, const QTimeZone& localZone,
                                               ChatFormat::ClockStyle clock, const PreviewProof& proof)
{
    if (!item.isObject())
        return std::nullopt;
    const QJsonObject object = item.toObject();
    ConversationRow row;
    row.peer = object.value(QStringLiteral("peer")).toString().trimmed();
    if (row.peer.isEmpty())
        return std::nullopt;
    row.initials = ChatFormat::initials(row.peer);
    // The preview is built before the proof is asked for, and provenPreview then keeps it or puts
    // a warning in its place.
    row.preview = displayText(object, decrypt, pick(Texts::chatLockedPreview, language));
    if (proof) {
        // The warning names whom the item claims (the conversation's peer when it names nobody).
        const QString from = object.value(QStringLiteral("from")).toString().trimmed();
        row.preview = provenPreview(row.preview, from.isEmpty() ? row.peer : from, proof(object), language);
    }
    // A stamp that is present but invalid still goes to listTimeText; only a missing one skips it.
    const std::optional<QDateTime> createdAt = createdAtOf(object, localZone);
    if (createdAt)
        row.timeText = ChatFormat::listTimeText(*createdAt, now, clock, language);
    return row;
}

QList<ConversationRow> conversationRows(const QJsonArray& items, const Decryptor& decrypt, const QDateTime& now,
                                        Language language, ChatFormat::ClockStyle clock, const PreviewProof& proof)
{
    QList<ConversationRow> rows;
    const QTimeZone localZone = QTimeZone::systemTimeZone();
    // Items without a usable peer give no row, so a row's index need not match its item's index in
    // `items`.
    for (const QJsonValue& item : items) {
        if (std::optional<ConversationRow> row = conversationRow(item, decrypt, now, language, localZone, clock, proof))
            rows.append(std::move(*row));
    }
    return rows;
}

// --- chat view ------------------------------------------------------------------

LockReason lockReason(const QJsonObject& item, const QString& myUsername, const LockContext& context)
{
    // Without a text or an IV there is nothing to decrypt, whatever key copies the item holds, so
    // this is settled before the copies are looked at.
    if (item.value(QStringLiteral("text")).toString().trimmed().isEmpty()
        || item.value(QStringLiteral("iv")).toString().trimmed().isEmpty())
        return LockReason::Damaged;
    // An envelope keeps the copies for its author's devices apart from those for the recipient's.
    // The array must match the side this user is on, or a copy that exists would be reported as
    // not there.
    const bool sentByMe =
        ChatFormat::isOwnAuthor(item.value(QStringLiteral("from")).toString().trimmed(), myUsername.trimmed());
    const QJsonArray copies =
        item.value(sentByMe ? QStringLiteral("senderKeys") : QStringLiteral("recipientKeys")).toArray();
    const bool hasCopy = std::any_of(copies.begin(), copies.end(), [&](const QJsonValue& entry) {
        const QJsonObject copy = entry.toObject();
        // A blank own id must match nothing, or it would pair with a copy whose deviceId is
        // missing, since both are then empty.
        return !context.myDeviceId.trimmed().isEmpty()
               && sameDevice(copy.value(kDeviceId).toString(), context.myDeviceId)
               && !copy.value(QStringLiteral("encryptedKey")).toString().trimmed().isEmpty();
    });
    // This is asked only about items that did not open, so a copy that is present means the
    // contents are at fault and not the addressing.
    if (hasCopy)
        return LockReason::Damaged;
    // With the device registered at 10:00 UTC, a message from 09:59 UTC gives BeforeThisDevice and
    // one from 10:00 UTC gives NotForThisDevice. When either time is unknown the second answer
    // stands, as it claims nothing about the order.
    const QDateTime sent = QDateTime::fromString(item.value(kCreatedAt).toString(), Qt::ISODate);
    if (sent.isValid() && context.deviceSince.isValid() && sent < context.deviceSince)
        return LockReason::BeforeThisDevice;
    return LockReason::NotForThisDevice;
}

QString lockText(LockReason reason, Language language)
{
    switch (reason) {
    case LockReason::BeforeThisDevice:
        return pick(Texts::chatLockedBeforeDevice, language);
    case LockReason::NotForThisDevice:
        return pick(Texts::chatLockedNotForDevice, language);
    case LockReason::Damaged:
        // Damaged shares the final return, which also covers a value outside the enumerators.
        break;
    }
    return pick(Texts::chatLockedDamaged, language);
}

QList<HistoryEntry> historyEntries(const QJsonArray& items, const QString& myUsername, const Decryptor& decrypt,
                                   const QDateTime& now, Language language, const LockContext& locks,
                                   const ProofCheck& proof)
{
    const QTimeZone localZone = QTimeZone::systemTimeZone();
    QList<HistoryEntry> entries;
    // Keys of the messages shown so far. The first occurrence in the array wins and later ones are
    // dropped, and this happens only when `proof` is given.
    QSet<QByteArray> seen;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const QJsonValue item = items.at(index);
        if (!item.isObject())
            continue;
        const QJsonObject object = item.toObject();
        if (proof) {
            // The same message under another id or time is shown once.
            const QList<QByteArray> keys = MessageProof::sameMessageKeys(object);
            if (std::any_of(keys.begin(), keys.end(), [&](const QByteArray& key) { return seen.contains(key); }))
                continue;
            // Every key of a kept message is remembered, because a repeat may match it in just one
            // of them.
            for (const QByteArray& key : keys)
                seen.insert(key);
        }
        HistoryEntry entry;
        const QString from = object.value(QStringLiteral("from")).toString().trimmed();
        entry.from = BidiSafe::shown(from);
        // An empty lock text is passed on purpose: an empty result then tells that the item did
        // not open, and the reason is worked out only in that case. The isEncrypted test below
        // leaves a plain message with no text empty instead of calling it locked.
        entry.text = displayText(object, decrypt, QString());
        if (entry.text.isEmpty() && isEncrypted(object))
            entry.text = lockText(lockReason(object, myUsername, locks), language);
        entry.createdAt = createdAtOf(object, localZone).value_or(now.toLocalTime());
        // The raw name is compared here, not the displayable form kept in the entry.
        entry.mine = ChatFormat::isOwnAuthor(from, myUsername);
        // This comes last because it rewrites the text and may clear `mine`. `index` is the
        // position in `items`, which runs ahead of the position in `entries` once something has
        // been skipped.
        if (proof)
            applyProof(entry, proof(object, index), language);
        entries.append(entry);
    }
    return entries;
}

// A reply can arrive after the user has switched conversations; it must not fill the chat that is
// open now.
bool historyReplyApplies(const QString& peer, const QString& currentPeer) { return peer == currentPeer; }

bool continuesGroup(const HistoryEntry& previous, const HistoryEntry& next)
{
    // A notice on either side ends the group, so messages before and after a warning or a device
    // change are grouped separately.
    if (!previous.createdAt.isValid() || !next.createdAt.isValid() || previous.notice || next.notice)
        return false;
    if (previous.from.toLower() != next.from.toLower())
        return false;
    if (previous.createdAt.date() != next.createdAt.date())
        return false;
    // The gap is measured between neighbours, not from the start of the group: messages at 0, 250
    // and 500 seconds form one group, while a gap of exactly 300 seconds starts a new one.
    return previous.createdAt.secsTo(next.createdAt) < kGroupGapSeconds;
}

bool startsGroup(GroupPosition position)
{
    return position == GroupPosition::Single || position == GroupPosition::First;
}

bool endsGroup(GroupPosition position) { return position == GroupPosition::Single || position == GroupPosition::Last; }

QList<HistoryRow> historyRows(const QList<HistoryEntry>& entries, const QDate& today, Language language,
                              ChatFormat::ClockStyle clock)
{
    QList<HistoryRow> rows;
    // Starts out null, so the first valid date always gets a separator. An entry without a valid
    // date leaves it alone: 1 May, invalid, 1 May gives a single separator.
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
        // The date check above runs first, so a notice can bring the separator of a new day with
        // it.
        if (entry.notice) {
            HistoryRow notice;
            notice.kind = HistoryRow::Kind::Notice;
            notice.separatorText = entry.text;
            // Tells a message turned into a warning by applyProof from a plain line of the
            // client's own, whose proof keeps its default of Verified.
            notice.warning =
                entry.proof == MessageProof::State::Unverified || entry.proof == MessageProof::State::NotEncrypted;
            rows.append(notice);
            continue;
        }
        // Joining needs the same local date, so no group runs across a separator.
        const bool continues = i > 0 && continuesGroup(entries.at(i - 1), entry);
        const bool continued = i + 1 < entries.size() && continuesGroup(entry, entries.at(i + 1));
        HistoryRow row;
        row.kind = HistoryRow::Kind::Message;
        row.message = messageRow(entry, positionOf(continues, continued), clock, language);
        rows.append(row);
    }
    return rows;
}

// A merge in one pass that keeps both lists in their own order. `notices` must be sorted by time,
// since an early notice behind a later one has to wait for it.
QList<HistoryEntry> withNotices(const QList<HistoryEntry>& entries, const QList<HistoryEntry>& notices)
{
    QList<HistoryEntry> merged;
    merged.reserve(entries.size() + notices.size());
    qsizetype next = 0;
    for (const HistoryEntry& entry : entries) {
        // The comparison is strict, so on equal times the message comes first. Entries at 10:00
        // and 10:05 with notices at 10:00 and 10:03 give the 10:00 entry, both notices, then the
        // 10:05 entry.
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
        // 17 significant digits keep different doubles apart; the default of 6 would write both
        // 1234567 and 1234568 as 1.23457e+06. The number 42 and the string "42" give the same
        // identity.
        const QString idText = id.isString() ? id.toString() : QString::number(id.toDouble(), 'g', 17);
        return QByteArrayLiteral("id:") + idText.toUtf8() + '/' + item.value(QStringLiteral("iv")).toString().toUtf8();
    }
    // QJsonObject keeps its keys sorted, so the order of the members in the reply does not change
    // the digest. The "sha256:" prefix keeps these identities apart from those that start with
    // "id:".
    return QByteArrayLiteral("sha256:")
           + QCryptographicHash::hash(QJsonDocument(item).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
}

// --- sending --------------------------------------------------------------------

QString sendText(const QString& input) { return input.trimmed(); }

bool shouldSend(const QString& currentPeer, const QString& input)
{
    return !currentPeer.isEmpty() && !sendText(input).isEmpty();
}

MessageKey messageKey(int key, Qt::KeyboardModifiers modifiers, bool sendWithEnter)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return MessageKey::Typing;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Shift is tested before Ctrl, so Ctrl+Shift+Return breaks the line in this mode.
    if (!sendWithEnter) {
        if (shift)
            return MessageKey::NewLine;
        return modifiers.testFlag(Qt::ControlModifier) ? MessageKey::Send : MessageKey::NewLine;
    }
    if (key == Qt::Key_Return)
        return shift ? MessageKey::NewLine : MessageKey::Send;
    // Only the keypad's Enter gets here. Ignored, unlike Typing, tells the caller not to hand the
    // key to the field, which would break the line.
    return shift ? MessageKey::NewLine : MessageKey::Ignored;
}

// The keys are fetched while the user may move on. A reply for a conversation no longer open is
// refused, so the waiting text is not sealed for someone else.
bool keysReplyApplies(const QString& username, const QString& currentPeer, const QString& pendingText)
{
    return username == currentPeer && !pendingText.isEmpty();
}

bool sameDevice(const QString& a, const QString& b) { return DeviceTrust::deviceKey(a) == DeviceTrust::deviceKey(b); }

namespace {

QString deviceIdOf(const QJsonValue& entry) { return entry.toObject().value(kDeviceId).toString().trimmed(); }

// Whether `entries` holds a device of `id` already.
bool listsDevice(const QJsonArray& entries, const QString& id)
{
    // Blank ids would match one another here, so the callers that filter a key list test for a
    // blank id first.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QJsonValue& entry) { return sameDevice(deviceIdOf(entry), id); });
}

bool keyParses(const QJsonObject& entry)
{
    QString error;
    const QByteArray der = ChatCrypto::decodeBase64(entry.value(kPublicKeyBase64).toString().trimmed(), &error);
    // Both tests count: the text must decode as Base64, and the bytes must be a public key that
    // gives a fingerprint.
    return error.isEmpty() && !ChatCrypto::publicKeyFingerprint(der).isEmpty();
}

} // namespace

QJsonArray recipientEntries(const QJsonArray& keys, const QString& legacyPublicKey)
{
    QJsonArray entries;
    for (const QJsonValue& key : keys) {
        // Only a repeated id is dropped: "a", "A" and "b" leave "a" and "b". Non-objects and
        // entries without an id pass through, and they also keep the legacy key out, since the
        // list is then not empty.
        if (!key.isObject() || deviceIdOf(key).isEmpty() || !listsDevice(entries, deviceIdOf(key)))
            entries.append(key);
    }
    if (entries.isEmpty() && !legacyPublicKey.isEmpty()) {
        entries.append(QJsonObject{
            {kDeviceId, kLegacyDeviceId},
            {kPublicKeyBase64, legacyPublicKey},
        });
    }
    return entries;
}

QJsonArray senderEntries(const QJsonArray& myDeviceKeys, const QString& myDeviceId, const QString& myPublicKey)
{
    const QJsonObject thisDevice{{kDeviceId, myDeviceId.trimmed()}, {kPublicKeyBase64, myPublicKey}};
    const bool haveOwnKey = !myDeviceId.trimmed().isEmpty() && !myPublicKey.isEmpty();
    QJsonArray entries;
    for (const QJsonValue& key : myDeviceKeys) {
        const QString id = deviceIdOf(key);
        // Repeats are looked up among the accepted entries, so a device whose first entry had an
        // unusable key can still get in through a later one.
        if (id.isEmpty() || listsDevice(entries, id))
            continue;
        // Tested before keyParses, so this device keeps its place even when the list holds an
        // unusable key for it.
        if (sameDevice(id, myDeviceId)) {
            // Whatever key the list gives this device, its copy is sealed for the key it holds.
            if (haveOwnKey)
                entries.append(thisDevice);
        } else if (keyParses(key.toObject())) {
            entries.append(key);
        }
    }
    // Covers a device that is not in the fetched list yet; without its own copy it could not open
    // the message it is about to send.
    if (haveOwnKey && !listsDevice(entries, myDeviceId))
        entries.append(thisDevice);
    return entries;
}

KeysReplyPlan planKeysReply(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                            const QString& currentPeer, const QString& pendingText, const OwnDevices& own,
                            Language language)
{
    KeysReplyPlan plan;
    // The default action is Drop, so this returns a plan that neither warns nor encrypts.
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
    // Writing to oneself, the list just fetched is the account's own, and newer.
    QJsonArray ownKeys = own.keys;
    if (!own.username.isEmpty() && ChatFormat::isOwnAuthor(username.trimmed(), own.username.trimmed())) {
        // The fresh list goes first because senderEntries keeps the first usable entry of an id:
        // if both lists name device "b" with different keys, the copy is sealed for the one just
        // fetched.
        ownKeys = keys;
        for (const QJsonValue& key : own.keys)
            ownKeys.append(key);
    }
    plan.senderKeys = senderEntries(ownKeys, own.deviceId, own.publicKey);
    return plan;
}

SendPlan planSend(const QString& peer, const ChatCrypto::EncryptedMessage& envelope, Language language)
{
    SendPlan plan;
    // A failed envelope returns before any message field is filled, so `message` is meaningful
    // only when `ok` is true.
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

// The size counts UTF-16 units: "a" does not search and "an" does, but a single emoji outside the
// basic plane counts as two and does as well.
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
        // The prefix is for display only; a lookup must use the second field, which holds the bare
        // name.
        results.append({QString::fromUtf8(kSearchResultPrefix) + name, name});
    }
    return results;
}

QList<DeviceRow> deviceRows(const QJsonArray& keys, const QString& ownDeviceId)
{
    QList<DeviceRow> rows;
    for (const QJsonValue& value : keys) {
        // An entry that is not an object reads as an empty one and still gives a row, so rows and
        // `keys` match index for index.
        const QJsonObject key = value.toObject();
        DeviceRow row;
        const QString id = key.value(QLatin1String("deviceId")).toString();
        row.id = id.trimmed();
        row.name = key.value(QLatin1String("deviceName")).toString().trimmed();
        if (row.name.isEmpty())
            row.name = id;
        QString error;
        const QByteArray der = ChatCrypto::decodeBase64(key.value(QLatin1String("publicKeyBase64")).toString(), &error);
        // A key that does not decode leaves the fingerprint empty but keeps the row, so the device
        // is still listed.
        if (error.isEmpty() && !der.isEmpty())
            row.fingerprint = ChatCrypto::keyFingerprint(der);
        // The emptiness test keeps an entry without an id from being marked as this device when
        // the own id is empty too.
        row.thisDevice = !id.isEmpty() && id == ownDeviceId;
        rows.append(row);
    }
    return rows;
}

ConversationRow withDraft(ConversationRow row, const QString& draft, Language language)
{
    // simplified() also folds line breaks and runs of spaces, so a draft of several lines fits the
    // one-line preview: "hi", a line break and "there" become "hi there".
    const QString shown = draft.simplified();
    if (!shown.isEmpty())
        row.preview = pick(Texts::conversationDraft, language).arg(shown);
    return row;
}

} // namespace ChatCore
