#pragma once

#include "crypto/chatcrypto.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// Who wrote a message: the sending device's signature (ChatCrypto's signed
// envelope) made at the send and checked on arrival against the devices
// pinned for the author, before a message is shown as theirs.
namespace MessageProof {

// The content document every text carries today. A reader that finds a kind
// it does not know shows the message's text, which stays its readable fallback.
inline constexpr char kTextContent[] = R"({"v":1,"kind":"text"})";

// `body` (an encrypted send body, `to` and the sealed members set) with
// `content` (when given) and the "signature" member of `from`'s device
// `deviceId`; empty with `error` when signing fails.
QJsonObject signedBody(QJsonObject body, const ChatCrypto::EncryptedMessage& sealed, const QString& from,
                       const QString& deviceId, const QString& clientMessageId, const QDateTime& sentAt,
                       const ChatCrypto::PrivateKey& key, QString* error = nullptr);

// What the reader is shown for a message.
enum class State {
    Verified,     // signed by a pinned device of its author, for this conversation
    Unsigned,     // no signature, from an author none of whose devices has signed: a small mark
    Unverified,   // not shown as theirs: a bad or missing signature, an unknown device, other fields
    NotEncrypted, // a plain item: never an ordinary message
    Unchecked,    // the author's devices are not known yet (shown once they are)
};

// The public key pinned for one of an account's devices; empty when the
// device is not pinned (or its key is not known).
using PinnedKey = std::function<QByteArray(const QString& account, const QString& deviceId)>;

struct Context
{
    QString me;   // the signed-in account
    QString peer; // the other account of the conversation (== me when writing to oneself)
    PinnedKey pinnedKey;
    // Whether `account`'s devices are known, so that `deviceId` can be looked
    // up among them (else the state is Unchecked).
    std::function<bool(const QString& account, const QString& deviceId)> devicesKnown;
    // Checks the item's signature with a pinned key (ChatCrypto::verifyEnvelope
    // when not given; a session answers from what its workers checked).
    std::function<bool(const QJsonObject& item, const QByteArray& key)> verify;
    // Whether a device of `account` has signed a message before `at`.
    std::function<bool(const QString& account, const QDateTime& at)> signedBefore;
};

State check(const QJsonObject& item, const Context& context);

// What makes two items the same message, whatever id and time the service
// gave them: the signing device and client message id of a signed one, and
// for every encrypted one its ciphertext. Items sharing any of these are one.
QList<QByteArray> sameMessageKeys(const QJsonObject& item);

} // namespace MessageProof
