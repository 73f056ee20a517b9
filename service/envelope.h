#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kestrune::service {

inline constexpr int kMessageTextMaxBytes = 64 * 1024;
inline constexpr int kMaxKeyEntries = 64;
// The optional "signature" and "content" members: objects of a few strings.
inline constexpr int kMaxMemberStrings = 8;
inline constexpr int kSignatureMaxBytes = 4 * 1024;
inline constexpr int kContentMaxBytes = 16 * 1024;

struct EnvelopeCheck
{
    bool ok = false;
    QString error;
    QString to;         // normalised recipient name
    QJsonObject stored; // the members kept with the message
};

// Checks a send body and picks the envelope members to keep: to, text, iv,
// encryptedKey, senderEncryptedKey, recipientKeys, senderKeys, algorithm,
// encrypted (kept as a boolean), and the sender's "signature" and sealed
// "content" objects, kept as they came (strings only, within their sizes). "from", "id" and "createdAt" are the
// service's own and are never taken from the body.
EnvelopeCheck checkEnvelope(const QJsonObject& body);

// Whether an encrypted envelope is sealed for the registered devices: every
// device of `recipientDevices` has a copy in its recipientKeys and every one
// of `senderDevices` in its senderKeys, and no copy names a device of neither
// (the sending device itself excepted, whose key may not be listed yet). A
// side whose account has no registered device is not checked. Device ids
// compare trimmed, ASCII letters case-insensitively.
bool sealedForEveryDevice(const QJsonObject& stored, const QStringList& recipientDevices,
                          const QStringList& senderDevices, const QString& sendingDevice);

struct ClientMessageIdCheck
{
    bool ok = false;
    QString error;
    QString id; // 32 lowercase hex digits, empty when the body gave none
};

// The sender's own id of a message, "clientMessageId": 128 bits as 32 hex
// digits (either case, kept in lower case). Absent or null is no id.
ClientMessageIdCheck checkClientMessageId(const QJsonObject& body);

} // namespace kestrune::service
