// The signed envelope: the sending device's RSA-PSS signature over canonical
// bytes of what a message says (who, from which device, to whom, which
// message, when, and digests of what is sealed and for whom). The bytes are
// built from length-prefixed fields, never from JSON written again, so that
// the reader rebuilds exactly what the writer signed.

#include "crypto/chatcrypto.h"

#include <QJsonValue>
#include <QtEndian>

#include <algorithm>

namespace ChatCrypto {

namespace {

// The ASCII letters in lower case, everything else as it is: names and device
// ids compare ASCII case-insensitively after trimming.
QByteArray canonicalName(const QString& name)
{
    // " Alice " becomes "alice". Working on UTF-8 bytes is sound because the bytes of non-ASCII
    // characters are all above 0x7f and never match 'A' to 'Z'.
    QByteArray utf8 = name.trimmed().toUtf8();
    for (char& c : utf8) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return utf8;
}

// Writes a four-byte big-endian length, then the bytes: "ab" becomes 00 00 00 02 61 62. Without
// the length, "ab" and "c" would give the same bytes as "a" and "bc".
void appendField(QByteArray& out, const QByteArray& field)
{
    const quint32 length = qToBigEndian(quint32(field.size()));
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(field);
}

// Hashes the strings as they are transmitted, without decoding them, so the same data encoded
// differently gives another digest.
QByteArray sealedDigest(const QString& iv, const QString& text)
{
    QByteArray both;
    appendField(both, iv.toUtf8());
    appendField(both, text.toUtf8());
    return sha256(both);
}

QByteArray keyPairs(const QList<WrappedKey>& keys)
{
    QList<std::pair<QByteArray, QByteArray>> pairs;
    pairs.reserve(keys.size());
    for (const WrappedKey& key : keys)
        pairs.append({canonicalName(key.deviceId), key.encryptedKey.toUtf8()});
    // Sorting by device, then by wrapped key, makes the result independent of the list's order.
    // Duplicates are kept and count.
    std::sort(pairs.begin(), pairs.end());
    QByteArray out;
    for (const auto& [device, wrapped] : pairs) {
        appendField(out, device);
        appendField(out, wrapped);
    }
    return out;
}

// A missing member or one that is not a string gives an empty string.
QString member(const QJsonObject& object, const char* name) { return object.value(QLatin1String(name)).toString(); }

} // namespace

// The order of fields is part of the signed format: signer and verifier must both use it, and
// changing it invalidates existing signatures.
QByteArray canonicalEnvelopeBytes(const SignedFields& fields)
{
    QByteArray out;
    appendField(out, QByteArray(kEnvelopeSignatureTag));
    appendField(out, canonicalName(fields.sender));
    appendField(out, canonicalName(fields.deviceId));
    appendField(out, canonicalName(fields.recipient));
    appendField(out, fields.clientMessageId.toUtf8());
    appendField(out, fields.sentAt.toUtf8());
    appendField(out, sealedDigest(fields.iv, fields.text));
    // Absent content gives a zero-length field, while content with empty strings gives a 32-byte
    // digest, so the two cannot be swapped.
    appendField(out, fields.hasContent ? sealedDigest(fields.contentIv, fields.content) : QByteArray());
    appendField(out, keyPairs(fields.recipientKeys));
    appendField(out, keyPairs(fields.senderKeys));
    return out;
}

// Sender and recipient come from the item itself; the device, message id and time come from its
// signature member.
SignedFields signedFieldsOf(const QJsonObject& item)
{
    SignedFields fields;
    const QJsonObject signature = item.value(QLatin1String(kSignatureMember)).toObject();
    fields.sender = member(item, "from");
    fields.recipient = member(item, "to");
    fields.deviceId = member(signature, "device");
    fields.clientMessageId = member(signature, "clientMessageId");
    fields.sentAt = member(signature, "sentAt");
    fields.iv = member(item, "iv");
    fields.text = member(item, "text");
    const QJsonValue content = item.value(QLatin1String(kContentMember));
    fields.hasContent = content.isObject();
    fields.contentIv = member(content.toObject(), "iv");
    fields.content = member(content.toObject(), "text");
    fields.recipientKeys = parseWrappedKeys(item.value(QLatin1String("recipientKeys")).toArray());
    fields.senderKeys = parseWrappedKeys(item.value(QLatin1String("senderKeys")).toArray());
    return fields;
}

// Stores the fields as given, since verification normalises the names again. Returns an empty
// object when signing fails.
QJsonObject signatureMember(const SignedFields& fields, const PrivateKey& key, QString* error)
{
    const QByteArray signature = key.sign(canonicalEnvelopeBytes(fields), error);
    if (signature.isEmpty())
        return {};
    return {{QStringLiteral("device"), fields.deviceId},
            {QStringLiteral("clientMessageId"), fields.clientMessageId},
            {QStringLiteral("sentAt"), fields.sentAt},
            {QStringLiteral("value"), encodeBase64(signature)}};
}

// Tells only that a signature member is present; verifyEnvelope decides whether it holds.
bool isSigned(const QJsonObject& item) { return item.value(QLatin1String(kSignatureMember)).isObject(); }

// Trimmed but with its case kept, so compare it with other device ids without regard to ASCII
// case.
QString signingDevice(const QJsonObject& item)
{
    return member(item.value(QLatin1String(kSignatureMember)).toObject(), "device").trimmed();
}

// Rebuilds the canonical bytes from the item and checks them against the key the caller chose.
// Members that signedFieldsOf does not read are not covered by the result.
bool verifyEnvelope(const QJsonObject& item, const QByteArray& publicKey)
{
    const QJsonObject signature = item.value(QLatin1String(kSignatureMember)).toObject();
    // Unlike decodeBase64, this decoding is strict: one invalid character gives an empty value,
    // and the envelope is rejected.
    const QByteArray value =
        QByteArray::fromBase64(member(signature, "value").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (value.isEmpty())
        return false;
    return verifySignature(publicKey, canonicalEnvelopeBytes(signedFieldsOf(item)), value);
}

} // namespace ChatCrypto
