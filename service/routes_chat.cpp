// Device keys and direct messages.
#include "service/devicekey.h"
#include "service/envelope.h"
#include "service/httpsupport.h"
#include "service/rules.h"
#include "service/service.h"
#include "service/tokens.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <optional>

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

QJsonArray keysJson(const std::vector<DeviceKeyRecord>& keys)
{
    QJsonArray array;
    for (const DeviceKeyRecord& key : keys)
        array.append(QJsonObject{{QStringLiteral("deviceId"), key.deviceId},
                                 {QStringLiteral("deviceName"), key.deviceName},
                                 {QStringLiteral("publicKeyBase64"), key.publicKeyBase64},
                                 {QStringLiteral("createdAt"), key.createdAt}});
    return array;
}

// The id under which keys lists the device id names (by sameDeviceId).
std::optional<QString> listedDeviceId(const std::vector<DeviceKeyRecord>& keys, const QString& id)
{
    const auto found = std::find_if(keys.begin(), keys.end(),
                                    [&id](const DeviceKeyRecord& key) { return sameDeviceId(key.deviceId, id); });
    if (found == keys.end())
        return std::nullopt;
    return found->deviceId;
}

QStringList deviceIds(const std::vector<DeviceKeyRecord>& keys)
{
    QStringList ids;
    for (const DeviceKeyRecord& key : keys)
        ids.append(key.deviceId);
    return ids;
}

constexpr const char* kHistoryReply = "history";
// The device a request comes from, as the client names it in every request.
constexpr const char* kDeviceTokenHeader = "X-Device-Token";
constexpr const char* kConversationsReply = "conversations";

QString pathName(const Request& req) { return normalizeUsername(QString::fromStdString(req.matches[1].str())); }

// Answers a poll of a reply that only grows: the version of the messages
// decides, before any of them is read, whether the reader's copy is current
// (304); otherwise `reply` gives the kept or newly rendered one.
template <typename Reply>
void sendPolled(const Request& req, Response& res, const char* kind, const QString& user, const QString& peer,
                const std::optional<MessagesVersion>& version, Reply reply, const QString& failure)
{
    if (version) {
        const std::string etag = replyETag(kind, user, peer, *version);
        if (http::alreadyHeld(req, etag))
            return http::sendNotModified(res, etag);
        if (const std::optional<ReplyCache::Reply> current = reply(*version))
            return http::sendTaggedJson(res, replyETag(kind, user, peer, current->version), current->body);
    }
    http::sendError(res, http::kInternalError, failure);
}

// Tell the client that a history reply is the page or delta it asked for,
// and what lets it see a message it lacks: the conversation's count and,
// where it follows from that count, how many older messages the limit left
// out (see olderLeftOut).
constexpr const char* kPagedHeader = "X-Kestrune-History";
constexpr const char* kPagedValue = "paged";
constexpr const char* kCountHeader = "X-Kestrune-History-Count";
constexpr const char* kOlderHeader = "X-Kestrune-History-Older";

// Each range is a reply of its own kind, so that its tag never matches another's.
std::string historySliceKind(const HistoryRange& range)
{
    return std::string(kHistoryReply) + "?after=" + std::to_string(range.after)
           + "&before=" + std::to_string(range.before) + "&limit=" + std::to_string(range.limit);
}

// The older messages of the range that the limit left out, where that is
// known without counting: none when the page holds less than the limit (or
// nothing limits it), the rest of the conversation's count when the range is
// the whole conversation (the newest page). Unknown (nullopt) for a full page
// of a bounded range: only its reader knows how many it holds above it.
std::optional<std::int64_t> olderLeftOut(const HistoryRange& range, const HistorySlice& slice)
{
    if (static_cast<std::int64_t>(slice.messages.size()) < range.limit)
        return 0;
    if (range.after == 0 && range.before == HistoryRange::kNoBound)
        return std::max<std::int64_t>(0, slice.version.count - static_cast<std::int64_t>(slice.messages.size()));
    return std::nullopt;
}

// A page or delta of a history, read from the indexes: never the rest of the conversation.
void sendHistorySlice(Storage& storage, const Request& req, Response& res, const QString& user, const QString& peer,
                      const MessagesVersion& version, const HistoryRange& range)
{
    const std::string kind = historySliceKind(range);
    const std::string etag = replyETag(kind.c_str(), user, peer, version);
    if (http::alreadyHeld(req, etag)) {
        http::sendNotModified(res, etag);
        res.set_header(kPagedHeader, kPagedValue);
        res.set_header(kCountHeader, std::to_string(version.count));
        return;
    }
    const std::optional<HistorySlice> slice = storage.historySlice(user, peer, range.after, range.before, range.limit);
    if (!slice)
        return http::sendError(res, http::kInternalError, QStringLiteral("The history could not be read."));
    std::vector<QByteArray> items;
    items.reserve(slice->messages.size());
    for (const MessageRecord& message : slice->messages)
        items.push_back(messageJsonText(message));
    http::sendTaggedJson(res, replyETag(kind.c_str(), user, peer, slice->version), jsonArrayText(items));
    res.set_header(kPagedHeader, kPagedValue);
    res.set_header(kCountHeader, std::to_string(slice->version.count));
    if (const std::optional<std::int64_t> older = olderLeftOut(range, *slice))
        res.set_header(kOlderHeader, std::to_string(*older));
}

// A stored send: 201 for a new message, 200 with the first one for a repeated client message id.
void sendStored(Response& res, const StoredSend& stored)
{
    http::sendJson(res, stored.repeated ? http::kOk : http::kCreated,
                   QJsonObject{{QStringLiteral("id"), QString::number(stored.id)},
                               {QStringLiteral("createdAt"), stored.createdAt}});
}

// A send whose client message id was stored before: the same message again
// (the sealed envelope as first sent, to the same recipient) is answered as
// the first was; another message under that id is refused, never dropped.
void sendRepeat(Response& res, const StoredSend& earlier, const MessageRecord& message)
{
    if (earlier.to == message.to && earlier.envelope.toUtf8() == message.envelope)
        return sendStored(res, earlier);
    http::sendError(res, http::kConflict,
                    QStringLiteral("This clientMessageId belongs to another message already; send this one under "
                                   "an id of its own."));
}

} // namespace

void Service::registerChatRoutes()
{
    postJson("/api/chat/device-key", [this](const Request& req, Response& res, const SessionUser& session,
                                            const QJsonObject& body) {
        const QJsonValue id = body.value(QStringLiteral("deviceId"));
        const QJsonValue name = body.value(QStringLiteral("deviceName"));
        const QJsonValue key = body.value(QStringLiteral("publicKey"));
        if (!id.isString() || !key.isString() || !(name.isString() || name.isUndefined() || name.isNull()))
            return http::sendError(res, http::kBadRequest,
                                   QStringLiteral("deviceId, deviceName and publicKey must be strings."));
        QString deviceId = id.toString().trimmed();
        const QString deviceName = name.toString().trimmed();
        if (const QString problem = deviceIdProblem(deviceId); !problem.isEmpty())
            return http::sendError(res, http::kBadRequest, problem);
        if (characterCount(deviceName) > kDeviceNameMaxLength)
            return http::sendError(res, http::kBadRequest, QStringLiteral("deviceName has at most 64 characters."));
        const CheckedPublicKey checked = checkDevicePublicKey(key.toString());
        if (!checked.ok)
            return http::sendError(res, http::kBadRequest, checked.error);
        // A device the account has under another spelling is that device, under its first one.
        const auto keys = storage_.deviceKeys(session.userId);
        if (!keys)
            return http::sendError(res, http::kInternalError, QStringLiteral("The device keys could not be read."));
        if (const auto known = listedDeviceId(*keys, deviceId))
            deviceId = *known;
        // The session registering the device is recorded: removing the device ends it.
        const DeviceKeyRecord record{deviceId, deviceName, checked.base64Der, isoTimestampNow(), sessionDigest(req)};
        switch (storage_.putDeviceKey(session.userId, record, kMaxDevicesPerUser)) {
        case StoreStatus::Ok:
            announceDevices(session.username);
            return http::sendJson(res, http::kOk,
                                  QJsonObject{{QStringLiteral("deviceId"), deviceId},
                                              {QStringLiteral("deviceName"), deviceName},
                                              {QStringLiteral("publicKeyBase64"), checked.base64Der},
                                              {QStringLiteral("createdAt"), record.createdAt}});
        case StoreStatus::LimitReached:
            return http::sendError(res, http::kForbidden,
                                   QStringLiteral("An account can register at most 20 devices."));
        default:
            return http::sendError(res, http::kInternalError, QStringLiteral("The device key could not be stored."));
        }
    });

    // "removable" tells the client that this service removes device keys
    // (the DELETE below), "removesItself" that a device may remove itself as
    // it signs out; a service without them leaves the members out.
    getWithSession("/api/chat/device-keys/me", [this](const Request&, Response& res, const SessionUser& session) {
        const auto keys = storage_.deviceKeys(session.userId);
        if (!keys)
            return http::sendError(res, http::kInternalError, QStringLiteral("The device keys could not be read."));
        http::sendJson(res, http::kOk,
                       QJsonObject{{QStringLiteral("keys"), keysJson(*keys)},
                                   {QStringLiteral("removable"), true},
                                   {QStringLiteral("removesItself"), true}});
    });

    // Only the account's own devices, and the one asking only as it signs
    // out (?signOut=1: its session ends with it): a device id of another
    // account is as unknown as one never registered.
    deleteWithSession(R"(/api/chat/device-key/([^/]+))", [this](const Request& req, Response& res,
                                                                const SessionUser& session) {
        const QString deviceId = QString::fromStdString(req.matches[1].str()).trimmed();
        const QString caller = QString::fromStdString(req.get_header_value(kDeviceTokenHeader)).trimmed();
        const bool itself = !caller.isEmpty() && sameDeviceId(caller, deviceId);
        if (itself && req.get_param_value("signOut") != "1")
            return http::sendError(res, http::kConflict,
                                   QStringLiteral("This device cannot remove its own key; remove it from another "
                                                  "device, or as it signs out."));
        const auto keys = storage_.deviceKeys(session.userId);
        if (!keys)
            return http::sendError(res, http::kInternalError, QStringLiteral("The device keys could not be read."));
        const auto listed = listedDeviceId(*keys, deviceId);
        if (!listed)
            return http::sendError(res, http::kNotFound, QStringLiteral("No such device."));
        switch (storage_.removeDeviceKey(session.userId, *listed, sessionDigest(req))) {
        case StoreStatus::Ok:
            announceDevices(session.username);
            if (itself) {
                const auto token = http::cookieValue(req, kSessionCookie);
                if (token && storage_.deleteSession(QString::fromStdString(tokenDigest(*token))) != StoreStatus::Ok)
                    return http::sendError(res, http::kInternalError,
                                           QStringLiteral("The device was removed; the session could not be ended."));
                if (token)
                    endSessionEvents(tokenDigest(*token));
                res.set_header("Set-Cookie", sessionCookieHeader(std::string(), 0));
            }
            res.status = http::kNoContent;
            return;
        case StoreStatus::NotFound:
            return http::sendError(res, http::kNotFound, QStringLiteral("No such device."));
        default:
            return http::sendError(res, http::kInternalError, QStringLiteral("The device key could not be removed."));
        }
    });

    getWithSession(R"(/api/chat/public-key/([^/]+))", [this](const Request& req, Response& res, const SessionUser&) {
        const auto user = storage_.findUser(pathName(req));
        if (!user)
            return http::sendError(res, http::kNotFound, QStringLiteral("No such user."));
        const auto keys = storage_.deviceKeys(user->id);
        if (!keys)
            return http::sendError(res, http::kInternalError, QStringLiteral("The device keys could not be read."));
        // No account-level keys are issued, so "publicKey" stays empty.
        http::sendJson(
            res, http::kOk,
            QJsonObject{{QStringLiteral("keys"), keysJson(*keys)}, {QStringLiteral("publicKey"), QString()}});
    });

    postJson("/api/chat/send", [this](const Request& req, Response& res, const SessionUser& session,
                                      const QJsonObject& body) {
        const EnvelopeCheck check = checkEnvelope(body);
        if (!check.ok)
            return http::sendError(res, http::kBadRequest, check.error);
        const ClientMessageIdCheck clientId = checkClientMessageId(body);
        if (!clientId.ok)
            return http::sendError(res, http::kBadRequest, clientId.error);
        MessageRecord message;
        message.from = session.username; // never what the body says
        message.to = check.to;
        message.createdAt = isoTimestampNow();
        message.envelope = QJsonDocument(check.stored).toJson(QJsonDocument::Compact);
        message.clientMessageId = clientId.id;
        // A repeat (its answer was lost) gets the message first stored, and
        // costs nothing of the sender's rate.
        if (!clientId.id.isEmpty()) {
            if (const std::optional<StoredSend> earlier = storage_.sentMessage(session.username, clientId.id))
                return sendRepeat(res, *earlier, message);
        }
        const std::optional<UserRecord> recipient = storage_.findUser(check.to);
        if (!recipient)
            return http::sendError(res, http::kNotFound, QStringLiteral("No such user."));
        // Sealed for a list that has changed since: the sender gets the lists of now.
        if (check.stored.value(QStringLiteral("encrypted")).toBool()) {
            const auto theirs = storage_.deviceKeys(recipient->id);
            const auto own = storage_.deviceKeys(session.userId);
            if (!theirs || !own)
                return http::sendError(res, http::kInternalError, QStringLiteral("The device keys could not be read."));
            const QString sendingDevice = QString::fromStdString(req.get_header_value(kDeviceTokenHeader));
            if (!sealedForEveryDevice(check.stored, deviceIds(*theirs), deviceIds(*own), sendingDevice))
                return http::sendJson(
                    res, http::kConflict,
                    QJsonObject{{QStringLiteral("message"),
                                 QStringLiteral("The message is not sealed for the devices registered now.")},
                                {QStringLiteral("recipientDevices"), keysJson(*theirs)},
                                {QStringLiteral("senderDevices"), keysJson(*own)}});
        }
        if (const std::int64_t wait = sendLimiter_.take(session.username.toStdString(), nowMilliseconds())) {
            res.set_header("Retry-After", std::to_string(wait));
            return http::sendError(res, http::kTooManyRequests,
                                   QStringLiteral("Too many messages at once. Try again in a moment."));
        }
        const std::optional<StoredSend> stored = storage_.addMessage(message);
        if (!stored)
            return http::sendError(res, http::kInternalError, QStringLiteral("The message could not be stored."));
        if (stored->repeated)
            return sendRepeat(res, *stored, message);
        announceMessage(message.from, message.to, stored->id);
        sendStored(res, *stored);
    });

    // Both are asked every few seconds.
    getWithSession(
        R"(/api/chat/history/([^/]+))", [this](const Request& req, Response& res, const SessionUser& session) {
            const QString& user = session.username;
            const QString peer = pathName(req);
            const HistoryRangeCheck range = parseHistoryRange(req.params);
            if (!range.ok)
                return http::sendError(res, http::kBadRequest, range.error);
            // Messages go only to accounts, which are never removed: a
            // conversation with any shows the peer exists without asking.
            const std::optional<MessagesVersion> version = storage_.historyVersion(user, peer);
            if ((!version || version->count == 0) && !storage_.findUser(peer))
                return http::sendError(res, http::kNotFound, QStringLiteral("No such user."));
            if (range.range.paged) {
                if (!version)
                    return http::sendError(res, http::kInternalError, QStringLiteral("The history could not be read."));
                return sendHistorySlice(storage_, req, res, user, peer, *version, range.range);
            }
            sendPolled(
                req, res, kHistoryReply, user, peer, version,
                [&](const MessagesVersion& current) { return replies_.history(storage_, user, peer, current); },
                QStringLiteral("The history could not be read."));
        });

    getWithSession("/api/chat/conversations", [this](const Request& req, Response& res, const SessionUser& session) {
        const QString& user = session.username;
        sendPolled(
            req, res, kConversationsReply, user, QString(), storage_.conversationsVersion(user),
            [&](const MessagesVersion& version) { return replies_.conversations(storage_, user, version); },
            QStringLiteral("The conversations could not be read."));
    });
}

} // namespace kestrune::service
