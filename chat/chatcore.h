#pragma once

#include "chat/chatformat.h"
#include "chat/messageproof.h"
#include "crypto/chatcrypto.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>

namespace ChatCore {

// Messages of one author less than this apart form a group.
inline constexpr qint64 kGroupGapSeconds = 300;

} // namespace ChatCore

namespace ChatCore {

// Opens one encrypted message object for this user and device.
using Decryptor = std::function<ChatCrypto::DecryptedMessage(const QJsonObject&)>;

// The decryptor of a signed-in session: this device's private key, the
// signed-in user name and this device's identifier.
Decryptor deviceDecryptor(const QString& myUsername, const QString& myDeviceId);

// Only the JSON boolean true marks an item as encrypted.
bool isEncrypted(const QJsonObject& item);

// The text to show for an item: its plain text, or the decrypted text; an
// encrypted item that does not open (or opens to nothing) gives `lockText`.
QString displayText(const QJsonObject& item, const Decryptor& decrypt, const QString& lockText);

// --- conversation list --------------------------------------------------------

struct ConversationRow
{
    QString peer;         // trimmed, case as delivered; also the item's user data
    QString initials;     // badge text
    QString preview;      // full text; elide with ChatFormat::elidedPreview
    QString timeText;     // empty without a usable createdAt
    int unread = 0;       // messages of the other side not read yet
    QString unreadText{}; // "3 unread" in the view's language; empty when none

    bool operator==(const ConversationRow& other) const = default;
};

// Who wrote a conversation's newest item (MessageProof), as the session checks it.
using PreviewProof = std::function<MessageProof::State(const QJsonObject& item)>;

// What a preview or a notification shows of a message by `from` in `state`:
// its text when it is shown as its author's (verified, or unsigned from an
// author who never signed), the warning its row shows when it is not, and
// "Checking…" while the author's devices are not known yet.
QString provenPreview(const QString& text, const QString& from, MessageProof::State state, Language language);

// The row for one conversation item; none for a non-object or a blank peer.
// With `proof`, the preview is the provenPreview of the item.
std::optional<ConversationRow> conversationRow(const QJsonValue& item, const Decryptor& decrypt, const QDateTime& now,
                                               Language language,
                                               const QTimeZone& localZone = QTimeZone::systemTimeZone(),
                                               ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour,
                                               const PreviewProof& proof = {});

// The row with `draft` as its preview ("Draft: …"), unless `draft` is blank.
ConversationRow withDraft(ConversationRow row, const QString& draft, Language language);

// Every row in the service's order (two items for one peer give two rows).
QList<ConversationRow> conversationRows(const QJsonArray& items, const Decryptor& decrypt, const QDateTime& now,
                                        Language language,
                                        ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour,
                                        const PreviewProof& proof = {});

// --- chat view ------------------------------------------------------------------

struct HistoryEntry
{
    QString from;        // trimmed, case as delivered
    QString text;        // the text to show
    QDateTime createdAt; // local time; invalid when the stamp did not parse
    bool mine = false;   // written by the signed-in user
    bool notice = false; // a line of the client's own (a device change), not a message
    // Who wrote it as far as this device can tell; a message that is not
    // shown as its author's is a notice (warning) row instead.
    MessageProof::State proof = MessageProof::State::Verified;
    QString mark{};          // beside the time: "Not signed", "Checking…"
    QString markExplained{}; // what the mark means, on hover and for screen readers

    bool operator==(const HistoryEntry& other) const = default;
};

// `entries` with `notices` put in by time: a notice goes after every entry
// of its time or earlier (an entry without a valid time stays where it is).
QList<HistoryEntry> withNotices(const QList<HistoryEntry>& entries, const QList<HistoryEntry>& notices);

// Why this device cannot open an encrypted item.
enum class LockReason {
    BeforeThisDevice, // no copy for this device, sent before it was registered
    NotForThisDevice, // no copy for this device (an older client, another program)
    Damaged,          // a copy for this device that does not open, or no text or IV
};

// What this device knows about itself when it says why a message is locked.
struct LockContext
{
    QString myDeviceId;
    QDateTime deviceSince; // UTC, when this device was first registered; invalid when not known
};

// The reason for an item `decrypt` could not open (or opened to nothing), read
// from the item alone: whether it holds a copy for this device in the array
// its reader looks in, and its time against the device's registration.
LockReason lockReason(const QJsonObject& item, const QString& myUsername, const LockContext& context);
QString lockText(LockReason reason, Language language);

// Who wrote the item at `index` of a history array (MessageProof::check).
using ProofCheck = std::function<MessageProof::State(const QJsonObject& item, qsizetype index)>;

// Entries of the history array, in its order; non-objects are skipped. A
// missing createdAt counts as `now`. A message that does not open says why.
// With `proof`, every item is checked before it is shown as its author's:
// one that is not is a warning row (its text behind the warning), an
// unsigned one carries a mark, and the same message again is left out.
QList<HistoryEntry> historyEntries(const QJsonArray& items, const QString& myUsername, const Decryptor& decrypt,
                                   const QDateTime& now, Language language, const LockContext& locks = LockContext(),
                                   const ProofCheck& proof = {});

// Whether a history reply belongs to the open conversation (exact match).
bool historyReplyApplies(const QString& peer, const QString& currentPeer);

// Whether `next` continues the group of `previous`: same author (letter case
// ignored), same local date, less than kGroupGapSeconds apart. An invalid
// time never joins a group.
bool continuesGroup(const HistoryEntry& previous, const HistoryEntry& next);

enum class GroupPosition { Single, First, Middle, Last };

bool startsGroup(GroupPosition position);
bool endsGroup(GroupPosition position);

// How one message row looks.
struct MessageRow
{
    HistoryEntry entry;
    GroupPosition position = GroupPosition::Single;
    bool alignRight = false;      // own: stretch then bubble; peer: avatar, bubble, stretch
    bool showAvatar = false;      // peer message starting a group; other peer rows get the placeholder
    bool showPlaceholder = false; // peer message that does not start a group
    bool showAuthor = false;      // author name in the bubble (same rule as the avatar)
    bool showTime = false;        // ends a group and has a time text
    QString avatarText;           // the author's initials
    QString timeText;             // "HH:mm", empty for an invalid time
    Qt::Alignment timeAlignment;  // right for own, left for peer

    bool operator==(const MessageRow& other) const = default;
};

struct HistoryRow
{
    enum class Kind { Separator, Message, Notice };
    Kind kind = Kind::Message;
    QDate separatorDate;   // separators only
    QString separatorText; // separators only; a notice's text
    MessageRow message;    // messages only
    bool warning = false;  // a notice about a message not shown as its author's

    bool operator==(const HistoryRow& other) const = default;
};

// How a list shown as `before` becomes `after`: the rows [first, first +
// removed) of `before` give way to the rows [first, first + inserted) of
// `after`; the rows around them are equal in both and stay as they are.
struct RowChange
{
    qsizetype first = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
};
template <typename Row> RowChange rowChange(const QList<Row>& before, const QList<Row>& after)
{
    qsizetype first = 0;
    while (first < before.size() && first < after.size() && before.at(first) == after.at(first))
        ++first;
    qsizetype kept = 0;
    while (kept < before.size() - first && kept < after.size() - first
           && before.at(before.size() - 1 - kept) == after.at(after.size() - 1 - kept))
        ++kept;
    return RowChange{first, before.size() - first - kept, after.size() - first - kept};
}

// What identifies an envelope among the replies of one session: the message
// id with the IV where the item has an id (the IV is new for every message,
// so a reused id after a service reset is not taken for the old message),
// else a digest of the whole item.
QByteArray envelopeIdentity(const QJsonObject& item);

// The rows of the message list from top to bottom: a date separator whenever
// the local date changes (an entry without a valid time adds none), then the
// grouped messages. An empty list gives no rows.
// The message times are written on `clock`.
QList<HistoryRow> historyRows(const QList<HistoryEntry>& entries, const QDate& today, Language language,
                              ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour);

// What a shown list was made from. A reply that leaves all of it unchanged
// would give the same rows: the views skip it, so a refresh that brings
// nothing new neither opens the envelopes again nor compares every row with
// those shown (and a reader who scrolled up in a long chat is not thrown back
// to the bottom).
struct ViewInputs
{
    QString peer;       // the open conversation; empty for the conversation list
    QJsonArray items;   // the reply
    QString myUsername; // decides own messages and which key copy opens
    QString myDeviceId;
    Language language = Language::Swedish;
    QDate today;       // "Today", "Yesterday" and list times follow the date
    quint64 trust = 0; // the generation of the device notices put in
    ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour;

    bool operator==(const ViewInputs& other) const = default;
};

// --- sending --------------------------------------------------------------------

// The text a send takes from the input: trimmed.
QString sendText(const QString& input);

// Whether a send starts: a conversation is open and the text is not blank.
bool shouldSend(const QString& currentPeer, const QString& input);

// What a key press does in the message field.
// With `sendWithEnter` (the default): Return sends, Shift+Return breaks the
// line, the keypad's Enter alone does neither. Without it: Return and the
// keypad's Enter break the line, and with Ctrl held either sends.
enum class MessageKey {
    Send,
    NewLine,
    Ignored, // neither sends nor breaks the line
    Typing,  // any other key, for the field itself
};
MessageKey messageKey(int key, Qt::KeyboardModifiers modifiers, bool sendWithEnter = true);

// Whether a keys reply goes on to encrypting: it is for the open
// conversation (exact match) and a text is waiting.
bool keysReplyApplies(const QString& username, const QString& currentPeer, const QString& pendingText);

// Whether two device ids name the same device, as readers of an envelope
// match them: trimmed, letter case ignored.
bool sameDevice(const QString& a, const QString& b);

// The recipient device key entries: the service's keys in its order, each
// device once (the first entry of an id listed again), or the "legacy"
// pseudo-entry for an account-level key when there are none.
QJsonArray recipientEntries(const QJsonArray& keys, const QString& legacyPublicKey);

// The sender device key entries: every device of the account's own list once
// (the first entry of an id listed again), in the list's order, leaving out
// entries without an id or with a key that does not parse (no copy could be
// sealed for them). This device is always among them, sealed for under this
// installation's own key `myPublicKey` (in its place in the list, or last when
// the list does not have it yet); without a key of its own it is left out.
QJsonArray senderEntries(const QJsonArray& myDeviceKeys, const QString& myDeviceId, const QString& myPublicKey);

// What to do with a keys reply.
struct KeysReplyPlan
{
    enum class Action { Drop, Warn, Encrypt };
    Action action = Action::Drop;
    QString warning; // Warn: the warning box text
    QString peer;    // Encrypt: the recipient
    QString text;    // Encrypt: the pending text
    QJsonArray recipientKeys;
    QJsonArray senderKeys;
};

// The account's own devices as a send seals for them.
struct OwnDevices
{
    QString username;  // the signed-in account
    QJsonArray keys;   // its device list as last fetched
    QString deviceId;  // this device
    QString publicKey; // this installation's public key (Base64 DER)
};

// After Warn or Encrypt the sealer lets its waiting text go; after Drop it keeps it.
// The sender copies go to every own device (senderEntries); writing to oneself,
// the reply's list (the freshest) counts as own devices too.
KeysReplyPlan planKeysReply(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                            const QString& currentPeer, const QString& pendingText, const OwnDevices& own,
                            Language language);

// The seven arguments of the encrypted ApiClient::sendMessage, in order.
struct OutgoingMessage
{
    QString to;
    QString text;
    QString iv;
    QString encryptedKey;       // always empty
    QString senderEncryptedKey; // always empty
    QJsonArray recipientKeys;
    QJsonArray senderKeys;
};

// An envelope turned into what is posted, or the warning when it failed.
struct SendPlan
{
    bool ok = false;
    QString warning; // "Kryptering misslyckades: "/"Encryption failed: " + error
    OutgoingMessage message;
};

SendPlan planSend(const QString& peer, const ChatCrypto::EncryptedMessage& envelope, Language language);

// --- user search ----------------------------------------------------------------

// Search results carry the user name in this item data role.
inline constexpr int kSearchUserRole = Qt::UserRole;
// Search as you type starts at this many characters; Return needs one.
inline constexpr int kSearchMinTypedLength = 2;
inline constexpr const char* kSearchResultPrefix = "👤  ";

// The query: the field's text trimmed.
QString searchQuery(const QString& fieldText);

// Whether a change of the field searches; otherwise the list is emptied and hidden.
bool searchesAsYouType(const QString& query);

// Whether Return in the field searches.
bool searchesOnReturn(const QString& query);

struct SearchResult
{
    QString text;     // "👤  " + user name
    QString username; // trimmed, data of kSearchUserRole
};

// One result per usable user in the service's order; the list is shown when
// this is not empty, hidden otherwise.
QList<SearchResult> searchResults(const QJsonArray& users);

// --- own devices ---------------------------------------------------------------

// One registered device of the signed-in account, as the security page lists it.
struct DeviceRow
{
    QString id;          // the device id, trimmed
    QString name;        // the device's name, or its id when it has none
    QString fingerprint; // the key's short fingerprint; empty for a key that is not Base64 DER
    bool thisDevice = false;
};

// The rows of the account's own device-key list, in its order; `ownDeviceId` marks this device.
QList<DeviceRow> deviceRows(const QJsonArray& keys, const QString& ownDeviceId);

} // namespace ChatCore
