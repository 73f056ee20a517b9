#pragma once

// Items as the service hands them back, for tests, benchmarks and the
// screenshot tool that feed the window real envelopes without a service.
#include "crypto/chatcrypto.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// One device key entry: what the service lists for a registered device.
inline QJsonObject deviceEntry(const QString& deviceId, const QString& publicKeyBase64)
{
    return {{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("publicKeyBase64"), publicKeyBase64}};
}

// A history or conversation item as the service hands it back: the envelope
// of `text` for the given device entries, written by `from`.
inline QJsonObject sealedItem(const QString& from, const QString& text, const QJsonArray& recipients,
                              const QJsonArray& senders, const QDateTime& createdAt = QDateTime())
{
    const ChatCrypto::EncryptedMessage envelope = ChatCrypto::encryptForDevices(text, recipients, senders);
    QJsonObject item{{QStringLiteral("from"), from},
                     {QStringLiteral("encrypted"), true},
                     {QStringLiteral("text"), envelope.text},
                     {QStringLiteral("iv"), envelope.iv},
                     {QStringLiteral("recipientKeys"), envelope.recipientKeys},
                     {QStringLiteral("senderKeys"), envelope.senderKeys}};
    if (createdAt.isValid())
        item.insert(QStringLiteral("createdAt"), createdAt.toUTC().toString(Qt::ISODate));
    return item;
}

// The same, sent to `to` and signed by `from`'s device `signer` with `key`,
// as a client that signs its envelopes posts it.
inline QJsonObject signedItem(const QString& from, const QString& to, const QString& text, const QJsonArray& recipients,
                              const QJsonArray& senders, const QDateTime& createdAt, const QString& signer,
                              const ChatCrypto::PrivateKey& key)
{
    QJsonObject item = sealedItem(from, text, recipients, senders, createdAt);
    item.insert(QStringLiteral("to"), to);
    item.insert(QLatin1String(ChatCrypto::kSignatureMember),
                QJsonObject{{QStringLiteral("device"), signer},
                            {QStringLiteral("clientMessageId"), QUuid::createUuid().toString(QUuid::Id128)},
                            {QStringLiteral("sentAt"), createdAt.toUTC().toString(Qt::ISODateWithMs)}});
    item.insert(QLatin1String(ChatCrypto::kSignatureMember),
                ChatCrypto::signatureMember(ChatCrypto::signedFieldsOf(item), key));
    return item;
}

inline QJsonObject plainItem(const QString& from, const QString& text, const QDateTime& createdAt = QDateTime())
{
    QJsonObject item{{QStringLiteral("from"), from},
                     {QStringLiteral("encrypted"), false},
                     {QStringLiteral("text"), text}};
    if (createdAt.isValid())
        item.insert(QStringLiteral("createdAt"), createdAt.toUTC().toString(Qt::ISODate));
    return item;
}
