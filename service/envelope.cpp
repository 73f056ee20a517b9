/*
 * Checks the JSON body of a message send and builds from it a new object with just the members to
 * keep. checkEnvelope goes through the body step by step and stops at the first fault, so its
 * error names one problem even when there are several. sealedForEveryDevice is meant for that
 * filtered object, not the raw body: it reads wrongly typed values as empty instead of reporting
 * them. checkClientMessageId reads the body itself, as its member is not copied into the stored
 * object.
 */
#include "service/envelope.h"

#include "service/rules.h"

#include <QJsonArray>

#include <algorithm>

namespace kestrune::service {

namespace {

// A JSON null counts as a missing member, so optional members sent as null are left out of the
// stored object instead of being refused.
bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// A key array: at most kMaxKeyEntries objects whose members are all strings.
bool validKeyArray(const QJsonValue& value, QString* error, const QString& name)
{
    if (!value.isArray()) {
        *error = QStringLiteral("%1 must be an array.").arg(name);
        return false;
    }
    const QJsonArray array = value.toArray();
    if (array.size() > kMaxKeyEntries) {
        *error = QStringLiteral("%1 has more than %2 entries.").arg(name).arg(kMaxKeyEntries);
        return false;
    }
    for (const QJsonValue& entry : array) {
        if (!entry.isObject()) {
            *error = QStringLiteral("Each entry of %1 must be an object.").arg(name);
            return false;
        }
        const QJsonObject object = entry.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString()) {
                *error = QStringLiteral("The members of %1 entries must be strings.").arg(name);
                return false;
            }
        }
    }
    return true;
}

// An object of at most kMaxMemberStrings strings, `maxBytes` of UTF-8 in all.
bool validStringObject(const QJsonValue& value, QString* error, const QString& name, qsizetype maxBytes)
{
    if (!value.isObject()) {
        *error = QStringLiteral("%1 must be an object.").arg(name);
        return false;
    }
    const QJsonObject object = value.toObject();
    if (object.size() > kMaxMemberStrings) {
        *error = QStringLiteral("%1 has more than %2 members.").arg(name).arg(kMaxMemberStrings);
        return false;
    }
    qsizetype bytes = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            *error = QStringLiteral("The members of %1 must be strings.").arg(name);
            return false;
        }
        // Names and values both count, in UTF-8 bytes and without quotes or punctuation:
        // {"alg":"é"} adds 3 + 2 = 5.
        bytes += it.key().toUtf8().size() + it.value().toString().toUtf8().size();
    }
    if (bytes > maxBytes) {
        *error = QStringLiteral("%1 is larger than %2 KiB.").arg(name).arg(maxBytes / 1024);
        return false;
    }
    return true;
}

} // namespace

EnvelopeCheck checkEnvelope(const QJsonObject& body)
{
    EnvelopeCheck check;
    // Returns a copy of check with ok still false. Later failures can leave to and part of stored
    // filled in, so a caller has to look at ok first.
    auto fail = [&check](QString message) {
        check.error = std::move(message);
        return check;
    };

    const QJsonValue to = body.value(QStringLiteral("to"));
    if (!to.isString() || normalizeUsername(to.toString()).isEmpty())
        return fail(QStringLiteral("to must name a user."));
    check.to = normalizeUsername(to.toString());

    const QJsonValue text = body.value(QStringLiteral("text"));
    if (!text.isString() || text.toString().isEmpty())
        return fail(QStringLiteral("text must be a non-empty string."));
    // The limit is in UTF-8 bytes, not characters: 32768 times "é" is exactly 65536 bytes and
    // passes, one more fails.
    if (text.toString().toUtf8().size() > kMessageTextMaxBytes)
        return fail(QStringLiteral("text is larger than 64 KiB."));

    const QJsonValue encryptedValue = body.value(QStringLiteral("encrypted"));
    bool encrypted = false;
    // Absent or null means false; values such as 2, 0.5 or "1" are refused.
    if (encryptedValue.isBool()) {
        encrypted = encryptedValue.toBool();
    } else if (encryptedValue.isDouble() && (encryptedValue.toDouble() == 0 || encryptedValue.toDouble() == 1)) {
        encrypted = encryptedValue.toDouble() == 1;
    } else if (!isAbsent(encryptedValue)) {
        return fail(QStringLiteral("encrypted must be 0, 1 or a boolean."));
    }

    check.stored.insert(QStringLiteral("to"), check.to);
    check.stored.insert(QStringLiteral("text"), text);
    for (const char* name : {"iv", "encryptedKey", "senderEncryptedKey", "algorithm"}) {
        const QJsonValue value = body.value(QLatin1String(name));
        if (isAbsent(value))
            continue;
        if (!value.isString())
            return fail(QStringLiteral("%1 must be a string.").arg(QLatin1String(name)));
        check.stored.insert(QLatin1String(name), value);
    }
    QString error;
    for (const char* name : {"recipientKeys", "senderKeys"}) {
        const QJsonValue value = body.value(QLatin1String(name));
        if (isAbsent(value))
            continue;
        if (!validKeyArray(value, &error, QLatin1String(name)))
            return fail(error);
        check.stored.insert(QLatin1String(name), value);
    }
    for (const auto& [name, maxBytes] : {std::pair{"signature", kSignatureMaxBytes}, {"content", kContentMaxBytes}}) {
        const QJsonValue value = body.value(QLatin1String(name));
        if (isAbsent(value))
            continue;
        if (!validStringObject(value, &error, QLatin1String(name), maxBytes))
            return fail(error);
        check.stored.insert(QLatin1String(name), value);
    }
    // A missing member reads back from stored as an empty string or array, so these tests catch
    // absent and empty alike. Without the encrypted flag the same members are optional and are
    // kept when given.
    if (encrypted) {
        if (check.stored.value(QStringLiteral("iv")).toString().isEmpty())
            return fail(QStringLiteral("An encrypted message needs an iv."));
        if (check.stored.value(QStringLiteral("recipientKeys")).toArray().isEmpty())
            return fail(QStringLiteral("An encrypted message needs at least one recipient key."));
    }
    check.stored.insert(QStringLiteral("encrypted"), encrypted);
    check.ok = true;
    return check;
}

namespace {

// Folds an id for comparison: " AB-1 " becomes "ab-1", while letters outside ASCII keep their
// case. Both sides must go through it, since the lookups in coversExactly are exact.
QString deviceKey(const QString& id)
{
    QString key = id.trimmed();
    for (QChar& c : key) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return key;
}

// A missing member gives an empty list. Entries without a usable deviceId are skipped, so they
// neither cover a device nor count as an unknown one.
QStringList sealedIds(const QJsonObject& stored, const char* member)
{
    QStringList ids;
    for (const QJsonValue& entry : stored.value(QLatin1String(member)).toArray()) {
        const QString id = deviceKey(entry.toObject().value(QStringLiteral("deviceId")).toString());
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

// Expects sealed and sendingDevice already folded by deviceKey; registered is folded here. With
// registered A and B, sealed a, b passes, sealed a fails for want of b, and sealed a, b, c passes
// only if c is the sending device. A sending device that is registered still needs its own copy.
bool coversExactly(const QStringList& sealed, const QStringList& registered, const QString& sendingDevice)
{
    if (registered.isEmpty())
        return true;
    QStringList wanted;
    for (const QString& id : registered)
        wanted.append(deviceKey(id));
    return std::all_of(wanted.begin(), wanted.end(), [&](const QString& id) { return sealed.contains(id); })
           && std::all_of(sealed.begin(), sealed.end(), [&](const QString& id) {
                  return wanted.contains(id) || (!sendingDevice.isEmpty() && id == sendingDevice);
              });
}

} // namespace

bool sealedForEveryDevice(const QJsonObject& stored, const QStringList& recipientDevices,
                          const QStringList& senderDevices, const QString& sendingDevice)
{
    const QString sender = deviceKey(sendingDevice);
    // The recipient side gets an empty sending device, so the exception for an unlisted key holds
    // for senderKeys alone.
    return coversExactly(sealedIds(stored, "recipientKeys"), recipientDevices, QString())
           && coversExactly(sealedIds(stored, "senderKeys"), senderDevices, sender);
}

ClientMessageIdCheck checkClientMessageId(const QJsonObject& body)
{
    constexpr int kHexDigits = 32; // 128 bits
    ClientMessageIdCheck check;
    const QJsonValue value = body.value(QStringLiteral("clientMessageId"));
    if (isAbsent(value)) {
        check.ok = true;
        return check;
    }
    // A value that is not a string becomes an empty one and fails the length test, with the same
    // error as a malformed id.
    const QString id = value.isString() ? value.toString() : QString();
    const bool hex = id.size() == kHexDigits && std::all_of(id.begin(), id.end(), [](QChar c) {
                         return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
                     });
    if (!hex) {
        check.error = QStringLiteral("clientMessageId must be 32 hexadecimal digits.");
        return check;
    }
    check.ok = true;
    check.id = id.toLower();
    return check;
}

} // namespace kestrune::service
