// Chat and key calls: conversations, history, device keys and sending.
#include "api/apiclient.h"

#include "api/requestencoding.h"

using RequestEncoding::jsonBody;
using RequestEncoding::pathSegment;

namespace {
const QString kKeys = QStringLiteral("keys");
// One name with three uses: the member registerDeviceKey sends, the old name of a list entry's
// key, and the single legacy key beside the list in a public-key answer. Changing it changes all
// three.
const QString kPublicKey = QStringLiteral("publicKey");
const QString kPublicKeyBase64 = QStringLiteral("publicKeyBase64");
const QString kRemovable = QStringLiteral("removable");
// Goes with kEncryptedFlag as kAlgorithmPlain goes with kPlainFlag; a send body states the same
// choice in both members, so the pairs must change together.
const QString kAlgorithmEncrypted = QStringLiteral("AES-GCM");
const QString kAlgorithmPlain = QStringLiteral("plain");
// The service expects a number here, not a JSON boolean.
constexpr int kEncryptedFlag = 1;
constexpr int kPlainFlag = 0;
} // namespace

// Keeps the order of the entries but drops those that are not objects, so the result can be
// shorter than the input. [{"publicKey": "A"}, 7] becomes [{"publicKeyBase64": "A"}]; an entry
// that already has both names passes through untouched.
QJsonArray ApiClient::normalizeKeyList(const QJsonArray& elements)
{
    QJsonArray result;
    for (const QJsonValue& element : elements) {
        if (!element.isObject())
            continue;
        QJsonObject key = element.toObject();
        // Older services name the key "publicKey"; the window reads "publicKeyBase64" only.
        if (!key.contains(kPublicKeyBase64) && key.contains(kPublicKey)) {
            // The value is read from the old member, so the insert has to come before the remove.
            key.insert(kPublicKeyBase64, key.value(kPublicKey));
            key.remove(kPublicKey);
        }
        result.append(key);
    }
    return result;
}

// An answer that is not an array still counts as loaded and arrives as an empty list, because
// document.array() is then empty.
void ApiClient::fetchConversations()
{
    getPolled(
        QStringLiteral("/api/chat/conversations"),
        [this](const QJsonDocument& document, int) { emit conversationsLoaded(document.array()); },
        [this](const QString& message, int status) { emit conversationsFailed(status, message); }, kReplyLimit);
}

// The reply is returned while still open, without going through collectReply: the caller reads the
// events as they arrive, handles the end of the stream and has to delete the reply.
QNetworkReply* ApiClient::openEventStream(int silenceLimitMs)
{
    QNetworkRequest request = buildRequest(QStringLiteral("/api/events"));
    request.setRawHeader("Accept", "text/event-stream");
    // Qt aborts the transfer when no bytes move for this long, and arriving data restarts the
    // count. It therefore limits silence, not the life of the stream; 0 would switch the limit
    // off.
    request.setTransferTimeout(silenceLimitMs);
    return network_->get(request);
}

// Asks for the whole conversation. historyLoaded names the peer, while historyFailed carries only
// status and text, and the overload with a query reports its failures through that same signal.
void ApiClient::fetchHistory(const QString& peer)
{
    getPolled(
        QStringLiteral("/api/chat/history/") + pathSegment(peer),
        [this, peer](const QJsonDocument& document, int) { emit historyLoaded(peer, document.array()); },
        [this](const QString& message, int status) { emit historyFailed(status, message); }, kHistoryReplyLimit);
}

namespace {
// These names are looked up in a QHash, which compares bytes exactly, so the lower-case spelling
// matters.
const QByteArray kHistoryPagedHeader = "x-kestrune-history";
const QByteArray kHistoryCountHeader = "x-kestrune-history-count";
const QByteArray kHistoryOlderHeader = "x-kestrune-history-older";

// A count the service gave, or -1 when it gave none that reads as one.
qint64 headerCount(const QHash<QByteArray, QByteArray>& facts, const QByteArray& name)
{
    // A missing header yields an empty value, which does not parse. "120" gives 120 and "0" gives
    // 0, while "-5", "many" and a missing header all give -1, so a real zero stays distinct from
    // an unknown count.
    bool ok = false;
    const qint64 value = facts.value(name).toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}
} // namespace

// The query is captured by value because the answer arrives long after this call has returned, and
// it travels with the answer so that the receiver knows which stretch was asked for.
void ApiClient::fetchHistory(const QString& peer, const HistoryQuery& query)
{
    getPolledWithFacts(
        QStringLiteral("/api/chat/history/") + pathSegment(peer) + query.queryString(),
        [this, peer, query](const QJsonDocument& document, int, const Facts& facts) {
            HistoryAnswer answer;
            answer.query = query;
            answer.items = document.array();
            // A service that ignored the parameters sent the whole history.
            answer.paged = !query.isWhole() && facts.value(kHistoryPagedHeader) == "paged";
            // Without paging, count and older stay as HistoryAnswer initialises them; the headers
            // are not consulted.
            if (answer.paged) {
                answer.count = headerCount(facts, kHistoryCountHeader);
                answer.older = headerCount(facts, kHistoryOlderHeader);
            }
            emit historyAnswered(peer, answer);
        },
        [this](const QString& message, int status) { emit historyFailed(status, message); }, kHistoryReplyLimit);
}

// Asks for the messages between two identifiers given as text. An identifier that is empty, not a
// number, or not above zero sets no bound: "41" and "" ask for what follows 41 with no upper end.
void ApiClient::fetchNewMessages(const QString& peer, const QString& afterId, const QString& beforeId)
{
    HistoryQuery query;
    bool number = false;
    const qint64 after = afterId.toLongLong(&number);
    if (number && after > 0)
        query.after = after;
    // toLongLong sets the flag anew on each call, so a failed afterId does not affect how beforeId
    // is judged.
    const qint64 before = beforeId.toLongLong(&number);
    if (number && before > 0)
        query.before = before;
    // One page at a time, so a long unread stretch never arrives whole.
    query.limit = kNewMessagesPage;
    // Polled like a history: a long whole one is parsed aside. Asked only
    // once the list shows a newer message, its answer has always changed:
    // it is not kept.
    getPolledWithFacts(
        QStringLiteral("/api/chat/history/") + pathSegment(peer) + query.queryString(),
        [this, peer, query](const QJsonDocument& document, int, const Facts& facts) {
            const QJsonArray items = document.array();
            // A service that does not page sent the whole history: nothing is left out.
            const bool paged = facts.value(kHistoryPagedHeader) == "paged";
            // A full page is taken to mean that more may follow. With a limit of 50, 50 items
            // report true and 49 report false; a last page of exactly 50 also reports true.
            emit newMessagesLoaded(peer, items, paged && items.size() >= query.limit);
        },
        [this, peer](const QString& message, int) { emit newMessagesFailed(peer, message); }, kHistoryReplyLimit,
        Kept::Not);
}

void ApiClient::registerDeviceKey(const QString& publicKey)
{
    // The identifier and name are read from the client at this moment, so both must be set before
    // the key is registered.
    const QByteArray body = jsonBody({{QStringLiteral("deviceId"), ownDeviceId_},
                                      {QStringLiteral("deviceName"), ownDeviceName_},
                                      {kPublicKey, publicKey}});
    postJson(
        QStringLiteral("/api/chat/device-key"), body, [this](const QJsonDocument&, int) { emit deviceKeyRegistered(); },
        [this](const QString& message, int) { emit deviceKeyRegisterFailed(message); });
}

void ApiClient::fetchMyDeviceKeys()
{
    // Asked again every few minutes: a service that gives the list a validator
    // answers an unchanged one with a 304, handed on as the same answer.
    getPolled(
        QStringLiteral("/api/chat/device-keys/me"),
        [this](const QJsonDocument& document, int) {
            // Either {"keys": [...]} or the bare array; only a service that
            // says so removes device keys.
            const QJsonArray elements =
                document.isObject() ? document.object().value(kKeys).toArray() : document.array();
            // Both flags are stored before the signal goes out, so a directly connected slot reads
            // the values of this very answer. A bare array has no members and sets both to false;
            // a failed request leaves the earlier values.
            facts_.removesDevices = document.object().value(kRemovable).toBool(false);
            facts_.removesItself = document.object().value(QLatin1String("removesItself")).toBool(false);
            emit myDeviceKeysLoaded(normalizeKeyList(elements));
        },
        [this](const QString& message, int) { emit myDeviceKeysFailed(message); }, kReplyLimit);
}

// Answers through callbacks instead of signals, and at most one of the two runs. Neither runs once
// the context is destroyed, nor when it was null from the start.
void ApiClient::removeDeviceKey(const QString& deviceId, QObject* context, const RemovalAnswer& answer)
{
    // QPointer turns null when its object is destroyed, so a late reply cannot call into a caller
    // that is gone.
    const QPointer<QObject> caller(context);
    deleteJson(
        QStringLiteral("/api/chat/device-key/") + pathSegment(deviceId),
        [caller, removed = answer.removed](const QJsonDocument&, int) {
            if (caller && removed)
                removed();
        },
        [caller, failed = answer.failed](const QString& message, int status) {
            if (caller && failed)
                failed(Failure{status, message, {}});
        });
}

void ApiClient::fetchUserPublicKeys(const QString& username)
{
    // The client itself is the context here, and the callbacks put the username back on the
    // signals so that answers for several users can be told apart.
    fetchUserPublicKeys(username, this,
                        KeysAnswer{[this, username](const QJsonArray& keys, const QString& legacyPublicKey) {
                                       emit userPublicKeysLoaded(username, keys, legacyPublicKey);
                                   },
                                   [this, username](const Failure& failure) {
                                       emit userPublicKeysFailed(username, failure.status, failure.message);
                                   }});
}

void ApiClient::fetchUserPublicKeys(const QString& username, QObject* context, const KeysAnswer& answer)
{
    const QPointer<QObject> caller(context);
    getJson(
        QStringLiteral("/api/chat/public-key/") + pathSegment(username),
        [caller, loaded = answer.loaded](const QJsonDocument& document, int) {
            if (!caller || !loaded)
                return;
            // Only an object is a key answer; a bare array counts as an empty object here.
            const QJsonObject keys = document.object();
            // Missing members do not make a failure: the caller then gets an empty list, an empty
            // legacy key, or both.
            loaded(normalizeKeyList(keys.value(kKeys).toArray()), keys.value(kPublicKey).toString());
        },
        [caller, failed = answer.failed](const QString& message, int status) {
            if (caller && failed)
                failed(Failure{status, message, {}});
        });
}

namespace {

// The members of an encrypted send, in the order the body lists them.
QList<RequestEncoding::Member> encryptedSendMembers(const QString& to, const QString& text, const QString& iv,
                                                    const QString& encryptedKey, const QString& senderEncryptedKey,
                                                    const QJsonArray& recipientKeys, const QJsonArray& senderKeys)
{
    // Both encryptedSendBody and the encrypted sendMessage build on this list, so a member added
    // here reaches both.
    return {{QStringLiteral("to"), to},
            {QStringLiteral("text"), text},
            {QStringLiteral("iv"), iv},
            {QStringLiteral("encryptedKey"), encryptedKey},
            {QStringLiteral("senderEncryptedKey"), senderEncryptedKey},
            {QStringLiteral("recipientKeys"), recipientKeys},
            {QStringLiteral("senderKeys"), senderKeys},
            {QStringLiteral("algorithm"), kAlgorithmEncrypted},
            {QStringLiteral("encrypted"), kEncryptedFlag}};
}

} // namespace

QJsonObject ApiClient::encryptedSendBody(const QString& to, const QString& text, const QString& iv,
                                         const QString& encryptedKey, const QString& senderEncryptedKey,
                                         const QJsonArray& recipientKeys, const QJsonArray& senderKeys)
{
    // QJsonObject keeps its members sorted by name, so the order of the list is lost here. As an
    // object the body can still take another member, as postEnvelope adds one to its own.
    QJsonObject body;
    for (const auto& [name, value] :
         encryptedSendMembers(to, text, iv, encryptedKey, senderEncryptedKey, recipientKeys, senderKeys))
        body.insert(name, value);
    return body;
}

void ApiClient::sendMessage(const QString& to, const QString& text, const QString& iv, const QString& encryptedKey,
                            const QString& senderEncryptedKey, const QJsonArray& recipientKeys,
                            const QJsonArray& senderKeys)
{
    // The recipient goes out exactly as given; only the plain overload trims and lower-cases it.
    const QByteArray body =
        jsonBody(encryptedSendMembers(to, text, iv, encryptedKey, senderEncryptedKey, recipientKeys, senderKeys));
    postJson(
        QStringLiteral("/api/chat/send"), body, [this](const QJsonDocument&, int) { emit messageSent(); },
        [this](const QString& message, int) { emit messageSendFailed(message); });
}

void ApiClient::sendMessage(const QString& to, const QString& text)
{
    // A plain message has the same nine members as an encrypted one, with the key fields left
    // empty. A recipient typed as " Bob " is sent as "bob".
    const QByteArray body = jsonBody({{QStringLiteral("to"), to.trimmed().toLower()},
                                      {QStringLiteral("text"), text},
                                      {QStringLiteral("iv"), QString()},
                                      {QStringLiteral("encryptedKey"), QString()},
                                      {QStringLiteral("senderEncryptedKey"), QString()},
                                      {QStringLiteral("recipientKeys"), QJsonArray()},
                                      {QStringLiteral("senderKeys"), QJsonArray()},
                                      {QStringLiteral("algorithm"), kAlgorithmPlain},
                                      {QStringLiteral("encrypted"), kPlainFlag}});
    postJson(
        QStringLiteral("/api/chat/send"), body, [this](const QJsonDocument&, int) { emit messageSent(); },
        [this](const QString& message, int) { emit messageSendFailed(message); });
}

// Sends one message and reports to at most one of three callbacks: posted, devicesChanged or
// failed. It uses collectReply directly because a failure needs the reply's body and retry time,
// not just a message and a status.
void ApiClient::postEnvelope(const QString& clientMessageId, const QJsonObject& body, QObject* context,
                             PostAnswer answer)
{
    QJsonObject sent = body;
    // Insert replaces a member of the same name, so the identifier passed in wins over one already
    // in the body.
    sent.insert(QStringLiteral("clientMessageId"), clientMessageId);
    const QPointer<QObject> caller(context);
    collectReply(network_->post(buildRequest(QStringLiteral("/api/chat/send")),
                                QJsonDocument(sent).toJson(QJsonDocument::Compact)),
                 kReplyLimit, [caller, answer = std::move(answer)](const ReplyOutcome& outcome) {
                     if (!caller)
                         return;
                     // Parsed before the outcome is examined, since success, a device conflict and
                     // other failures all read it.
                     const QJsonDocument document = QJsonDocument::fromJson(outcome.body);
                     if (!outcome.failed) {
                         if (answer.posted)
                             answer.posted(document.object());
                         return;
                     }
                     constexpr int kConflict = 409;
                     const QJsonObject lists = document.object();
                     // A 409 counts as a device change only when both lists are arrays, and an
                     // empty array is enough. A 409 with just an error text, or with one list,
                     // goes on to failed.
                     if (!outcome.refused && outcome.status == kConflict
                         && lists.value(QLatin1String("recipientDevices")).isArray()
                         && lists.value(QLatin1String("senderDevices")).isArray()) {
                         if (answer.devicesChanged)
                             answer.devicesChanged(lists.value(QLatin1String("recipientDevices")).toArray(),
                                                   lists.value(QLatin1String("senderDevices")).toArray());
                         // Returns even when no devicesChanged handler is set, so a device
                         // conflict is never reported as failed.
                         return;
                     }
                     // The service's own reason is used only when the client did not refuse the
                     // reply itself and the body is an object; otherwise the outcome's text stands
                     // in.
                     const QString message =
                         !outcome.refused && document.isObject() ? extractErrorMessage(document) : outcome.errorText;
                     // The retry time is handed on here, unlike in the key calls, which leave that
                     // field empty.
                     if (answer.failed)
                         answer.failed(Failure{outcome.status, message, outcome.retryAfter});
                 });
}
