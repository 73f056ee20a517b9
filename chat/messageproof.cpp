/*
 * Signs an encrypted body at the send, judges a received item against the pinned devices, and
 * names what makes two items the same message. Signing and checking both work on the item's own
 * members, so a changed sender, recipient or ciphertext shows on arrival. The callbacks in Context
 * supply what is known of devices and earlier signatures.
 */
#include "chat/messageproof.h"

#include "chat/chatcore.h"

#include <QJsonDocument>

namespace MessageProof {

namespace {

QString member(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString().trimmed();
}

} // namespace

QJsonObject signedBody(QJsonObject body, const ChatCrypto::EncryptedMessage& sealed, const QString& from,
                       const QString& deviceId, const QString& clientMessageId, const QDateTime& sentAt,
                       const ChatCrypto::PrivateKey& key, QString* error)
{
    if (!sealed.content.isEmpty()) {
        body.insert(QLatin1String(ChatCrypto::kContentMember),
                    QJsonObject{{QStringLiteral("iv"), sealed.contentIv}, {QStringLiteral("text"), sealed.content}});
    }
    // The fields signed are read back from the body as it will be sent, so
    // the reader's view of the item is the signer's.
    QJsonObject asSent = body;
    // `from` goes into this copy alone: it is signed, but the returned body does not gain it.
    asSent.insert(QStringLiteral("from"), from);
    asSent.insert(QLatin1String(ChatCrypto::kSignatureMember),
                  QJsonObject{{QStringLiteral("device"), deviceId},
                              {QStringLiteral("clientMessageId"), clientMessageId},
                              {QStringLiteral("sentAt"), sentAt.toUTC().toString(Qt::ISODateWithMs)}});
    const QJsonObject signature = ChatCrypto::signatureMember(ChatCrypto::signedFieldsOf(asSent), key, error);
    if (signature.isEmpty())
        return {};
    body.insert(QLatin1String(ChatCrypto::kSignatureMember), signature);
    return body;
}

// The order of the tests matters: the conversation's fields come first, then whether the devices
// are known, and the signature last.
State check(const QJsonObject& item, const Context& context)
{
    if (!ChatCore::isEncrypted(item))
        return State::NotEncrypted;
    const QString from = member(item, "from");
    const QString to = member(item, "to");
    // When writing to oneself, me and peer are the same account, so both sides are compared with
    // it.
    const bool mine = ChatCore::sameDevice(from, context.me);
    // The author is one side of this conversation, the recipient the other.
    const QString other = mine ? context.peer : context.me;
    const bool fieldsMatch =
        (mine || ChatCore::sameDevice(from, context.peer)) && (to.isEmpty() || ChatCore::sameDevice(to, other));
    if (!ChatCrypto::isSigned(item)) {
        if (!fieldsMatch)
            return State::Unverified;
        const QDateTime at =
            QDateTime::fromString(item.value(QLatin1String("createdAt")).toString(), Qt::ISODateWithMs);
        // Once an author's devices have signed, a missing signature counts against the item.
        // Without the callback it is merely Unsigned.
        return context.signedBefore && context.signedBefore(from, at) ? State::Unverified : State::Unsigned;
    }
    // A signed item names both sides: one without its recipient is not this conversation's.
    if (!fieldsMatch || to.isEmpty())
        return State::Unverified;
    // Asked before the key is looked up: a device list not yet known would otherwise look like an
    // unpinned device and give Unverified.
    if (context.devicesKnown && !context.devicesKnown(from, ChatCrypto::signingDevice(item)))
        return State::Unchecked;
    // An empty key, from an unpinned device or a missing callback, ends as Unverified without any
    // signature being checked.
    const QByteArray key = context.pinnedKey ? context.pinnedKey(from, ChatCrypto::signingDevice(item)) : QByteArray();
    const bool valid =
        !key.isEmpty() && (context.verify ? context.verify(item, key) : ChatCrypto::verifyEnvelope(item, key));
    if (!valid)
        return State::Unverified;
    return State::Verified;
}

QList<QByteArray> sameMessageKeys(const QJsonObject& item)
{
    QList<QByteArray> keys;
    if (!ChatCore::isEncrypted(item))
        return keys;
    if (ChatCrypto::isSigned(item)) {
        const QJsonObject signature = item.value(QLatin1String(ChatCrypto::kSignatureMember)).toObject();
        // The line breaks keep neighbouring fields apart, so "ab" and "c" do not read like "a" and
        // "bc".
        keys.append("id:" + member(item, "from").toLower().toUtf8() + '\n'
                    + ChatCrypto::signingDevice(item).toLower().toUtf8() + '\n'
                    + member(signature, "clientMessageId").toLower().toUtf8());
    }
    // Signed items get this key as well, so a copy of the ciphertext without its signature still
    // matches.
    const QString text = member(item, "text");
    if (!text.isEmpty())
        keys.append("text:" + ChatCrypto::sha256(text.toUtf8()));
    return keys;
}

} // namespace MessageProof
