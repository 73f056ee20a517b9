/*
 * Turns a key list into devices, compares two such lists, and words the differences for people. A
 * reply goes through presentedDevices, then checkKeyList groups both sides by normalised id and
 * lets compareId emit notices and the new known list. heldChanges runs the same comparison against
 * the verified devices and keeps only what brings an unverified key. Separately, safetyNumber
 * hashes the names and fingerprints of two accounts into digits that come out the same on both
 * sides. No state is kept between calls; the time is passed in.
 */
#include "chat/devicetrust.h"

#include "chat/bidisafe.h"
#include "crypto/chatcrypto.h"

#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace DeviceTrust {

namespace {

constexpr int kBytesPerGroup = 5;
// Ten to the power kSafetyGroupDigits. The two must change together, because the padding in
// safetyHalf sets only a minimum width and a larger modulus would let longer groups through.
constexpr quint64 kGroupModulus = 100000;

// A key that fails to decode gives an empty fingerprint, which presentedDevices takes as the sign
// to drop the entry. The first-seen time stays unset; compareId fills it in.
Device presented(const QString& id, const QString& name, const QString& publicKeyBase64)
{
    QString error;
    const QByteArray key = ChatCrypto::decodeBase64(publicKeyBase64, &error);
    return Device{id, name, error.isEmpty() ? ChatCrypto::publicKeyFingerprint(key) : QString(), {}};
}

// The devices by id (deviceKey), each id with its fingerprints sorted.
QMap<QString, QList<Device>> byId(const QList<Device>& devices)
{
    QMap<QString, QList<Device>> map;
    for (const Device& device : devices)
        map[deviceKey(device.id)].append(device);
    // Sorting by fingerprint makes the pairing in compareId independent of the order in which
    // either list arrived.
    for (QList<Device>& same : map)
        std::sort(same.begin(), same.end(),
                  [](const Device& a, const Device& b) { return a.fingerprint < b.fingerprint; });
    return map;
}

bool holds(const QList<Device>& devices, const QString& fingerprint)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const Device& device) { return device.fingerprint == fingerprint; });
}

Notice noticeFor(Change change, const Device& device, const QDateTime& now)
{
    return Notice{change, device.id, displayName(device), device.fingerprint, QString(), now};
}

// The changes among the devices of one id.
void compareId(const QList<Device>& before, const QList<Device>& after, const QDateTime& now, Check& check)
{
    // Keys present on both sides are neither gone nor added and raise no notice, even if the
    // device was renamed.
    QList<Device> gone;
    QList<Device> added;
    for (const Device& device : before)
        if (!holds(after, device.fingerprint))
            gone.append(device);
    for (const Device& device : after) {
        if (holds(before, device.fingerprint)) {
            const auto old = std::find_if(before.begin(), before.end(),
                                          [&](const Device& known) { return known.fingerprint == device.fingerprint; });
            // Id and name come from the new list, so a rename is picked up, while the first-seen
            // time is carried over from the old entry.
            check.known.append(Device{device.id, device.name, device.fingerprint, old->firstSeen});
        } else {
            added.append(device);
            check.known.append(Device{device.id, device.name, device.fingerprint, now});
        }
    }
    // One id can hold several keys, so vanished and new ones are paired off as key changes and the
    // surplus becomes new or removed devices. With keys A, B before and B, C, D after, A is gone
    // and C, D are added: one KeyChanged from A to C, then one NewDevice for D.
    const qsizetype paired = std::min(gone.size(), added.size());
    for (qsizetype i = 0; i < paired; ++i) {
        Notice notice = noticeFor(Change::KeyChanged, added.at(i), now);
        notice.oldFingerprint = gone.at(i).fingerprint;
        check.notices.append(notice);
    }
    for (qsizetype i = paired; i < added.size(); ++i)
        check.notices.append(noticeFor(Change::NewDevice, added.at(i), now));
    for (qsizetype i = paired; i < gone.size(); ++i)
        check.notices.append(noticeFor(Change::DeviceRemoved, gone.at(i), now));
}

} // namespace

QString displayName(const Device& device) { return BidiSafe::shown(device.name.isEmpty() ? device.id : device.name); }

QString deviceKey(const QString& id)
{
    QString key = id.trimmed();
    for (QChar& c : key) {
        // Only A to Z are folded. QString::toLower would also fold letters outside ASCII and so
        // treat more ids as equal.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return key;
}

QList<Device> presentedDevices(const QJsonArray& keys, const QString& legacyPublicKey)
{
    QList<Device> devices;
    for (const QJsonValue& value : keys) {
        const QJsonObject entry = value.toObject();
        const QString id = entry.value(QLatin1String("deviceId")).toString().trimmed();
        const QString key = entry.value(QLatin1String("publicKeyBase64")).toString().trimmed();
        // Values that are missing or not strings read as empty here, so malformed entries are
        // skipped too.
        if (id.isEmpty() || key.isEmpty())
            continue;
        Device device = presented(id, entry.value(QLatin1String("deviceName")).toString().trimmed(), key);
        // Id and fingerprint must both match: the same id with a second key stays as a separate
        // device.
        const bool repeated = std::any_of(devices.begin(), devices.end(), [&](const Device& before) {
            return deviceKey(before.id) == deviceKey(id) && before.fingerprint == device.fingerprint;
        });
        if (!device.fingerprint.isEmpty() && !repeated)
            devices.append(device);
    }
    // The account-level key stands in only for a list with no entry at all,
    // exactly as the send does.
    if (keys.isEmpty() && !legacyPublicKey.isEmpty()) {
        Device device = presented(QString::fromLatin1(kLegacyDeviceId), QString(), legacyPublicKey);
        if (!device.fingerprint.isEmpty())
            devices.append(device);
    }
    return devices;
}

Check checkKeyList(const QList<Device>& known, const QList<Device>& presented, const QDateTime& now)
{
    Check check;
    const QMap<QString, QList<Device>> before = byId(known);
    const QMap<QString, QList<Device>> after = byId(presented);
    // An id present on both sides appears twice in the joined list. std::unique drops only
    // neighbouring duplicates, so the sort has to come first; it also sets the order of the
    // notices.
    QStringList ids = before.keys() + after.keys();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // QMap::value gives an empty list for an id that one side lacks, which makes compareId report
    // its devices as all new or all removed. With nothing known before, every presented device
    // therefore yields a NewDevice notice.
    for (const QString& id : ids)
        compareId(before.value(id), after.value(id), now, check);
    return check;
}

QStringList deviceSet(const QList<Device>& devices)
{
    QStringList set;
    // Names and first-seen times are left out, so renaming a device does not alter the set.
    for (const Device& device : devices)
        set.append(device.id + QLatin1Char(' ') + device.fingerprint);
    set.sort();
    return set;
}

QString noticeText(const Notice& notice, const QString& account, Language language)
{
    const QString shortNew = ChatCrypto::shortFingerprint(notice.fingerprint);
    switch (notice.change) {
    case Change::NewDevice:
    case Change::Returned:
        // The arguments go into one arg call, which substitutes them in a single pass. Chained
        // calls would also replace a "%1" that happened to stand in an account or device name.
        return pick(Texts::trustNoticeNewDevice, language).arg(account, notice.deviceName, shortNew);
    case Change::KeyChanged:
        return pick(Texts::trustNoticeKeyChanged, language)
            .arg(account, notice.deviceName, ChatCrypto::shortFingerprint(notice.oldFingerprint), shortNew);
    case Change::DeviceRemoved:
        return pick(Texts::trustNoticeRemoved, language).arg(account, notice.deviceName);
    }
    return {};
}

QString ownNoticeText(const Notice& notice, Language language, ChatFormat::ClockStyle clock)
{
    const QDateTime local = notice.at.toLocalTime();
    const QString seen =
        local.toString(QStringLiteral("yyyy-MM-dd ")) + ChatFormat::timeOfDayText(local.time(), clock, language);
    const QString shortNew = ChatCrypto::shortFingerprint(notice.fingerprint);
    switch (notice.change) {
    case Change::NewDevice:
        return pick(Texts::trustOwnNewDevice, language).arg(notice.deviceName, shortNew, seen);
    case Change::KeyChanged:
        return pick(Texts::trustOwnKeyChanged, language)
            .arg(notice.deviceName, ChatCrypto::shortFingerprint(notice.oldFingerprint), shortNew, seen);
    case Change::DeviceRemoved:
        return pick(Texts::trustOwnRemoved, language).arg(notice.deviceName);
    case Change::Returned:
        return pick(Texts::trustOwnReturned, language).arg(notice.deviceName, shortNew, seen);
    }
    return {};
}

QStringList distinctNames(const QList<Device>& devices, Language language)
{
    QMap<QString, int> uses;
    // Names are counted trimmed and case-folded, so "Phone" and "phone " count as two uses of one
    // name and both get a fingerprint beside them.
    for (const Device& device : devices)
        ++uses[device.name.trimmed().toCaseFolded()];
    QStringList names;
    for (const Device& device : devices) {
        const QString name = device.name.trimmed();
        const QString shown = name.isEmpty() ? pick(Texts::trustUnnamedDevice, language) : name;
        const bool alike = name.isEmpty() || uses.value(name.toCaseFolded()) > 1;
        names.append(alike ? shown + QStringLiteral(" · ") + ChatCrypto::shortFingerprint(device.fingerprint) : shown);
    }
    return names;
}

QString groupedFingerprint(const QString& fingerprint) { return ChatCrypto::groupedFingerprint(fingerprint); }

QString fingerprintLines(const QString& fingerprint)
{
    // A 64-digit fingerprint splits into 32 and 32; one of 32 digits or fewer stays on a single
    // line without a trailing newline.
    constexpr int kLineDigits = 32;
    const QString first = ChatCrypto::groupedFingerprint(fingerprint.left(kLineDigits));
    const QString rest = fingerprint.mid(kLineDigits);
    return rest.isEmpty() ? first : first + QLatin1Char('\n') + ChatCrypto::groupedFingerprint(rest);
}

QList<HeldChange> heldChanges(const QList<Device>& verified, const QList<Device>& current, bool own,
                              const QDateTime& now)
{
    QList<HeldChange> changes;
    const QStringList verifiedKeys = fingerprints(verified);
    for (const Notice& notice : checkKeyList(verified, current, now).notices) {
        // A verified key that moved to another id comes back from the comparison as new or
        // changed, so the key itself is looked up among all verified ones, whatever their id.
        if (notice.change == Change::DeviceRemoved || verifiedKeys.contains(notice.fingerprint))
            continue;
        HeldChange change{own, notice};
        // The device's own name: the bar says "Unnamed device" rather than an id.
        change.notice.deviceName.clear();
        // The notice carries displayName's result, which may be the id, so the plain name is
        // looked up again in the current list by id and key. It stays empty for an unnamed device,
        // and heldChangeText then supplies the wording.
        for (const Device& device : current) {
            if (deviceKey(device.id) == deviceKey(notice.deviceId) && device.fingerprint == notice.fingerprint)
                change.notice.deviceName = device.name.trimmed();
        }
        changes.append(change);
    }
    return changes;
}

QString heldChangeText(const HeldChange& change, const QString& contact, Language language)
{
    const Notice& notice = change.notice;
    const QString name = notice.deviceName.isEmpty() ? pick(Texts::trustUnnamedDevice, language) : notice.deviceName;
    const QString shortNew = ChatCrypto::shortFingerprint(notice.fingerprint);
    const QString shortOld = ChatCrypto::shortFingerprint(notice.oldFingerprint);
    // Removals never get here from heldChanges, so whatever is not a key change is worded as a new
    // device.
    const bool keyChanged = notice.change == Change::KeyChanged;
    if (change.own)
        return keyChanged ? pick(Texts::trustHeldOwnKeyChanged, language).arg(name, shortOld, shortNew)
                          : pick(Texts::trustHeldOwnNewDevice, language).arg(name, shortNew);
    return keyChanged ? pick(Texts::trustNoticeKeyChanged, language).arg(contact, name, shortOld, shortNew)
                      : pick(Texts::trustNoticeNewDevice, language).arg(contact, name, shortNew);
}

QStringList fingerprints(const QList<Device>& devices)
{
    QStringList list;
    for (const Device& device : devices)
        list.append(device.fingerprint);
    return list;
}

QStringList safetyHalf(const QString& account, const QStringList& fingerprintList)
{
    // Lower-casing and sorting make the result independent of list order and hex case. Duplicates
    // are not removed, so a fingerprint given twice changes the digits.
    QStringList sorted;
    for (const QString& fingerprint : fingerprintList)
        sorted.append(fingerprint.toLower());
    sorted.sort();
    // Both clients must build these bytes identically: version, name and each fingerprint, every
    // one ended by a newline. Any change here changes the number people compare.
    QByteArray data = QByteArray(kSafetyVersion) + '\n' + account.trimmed().toLower().toUtf8() + '\n';
    for (const QString& fingerprint : sorted)
        data += fingerprint.toLatin1() + '\n';
    QByteArray hash = ChatCrypto::sha256(data);
    // Starts at 1 because the hash above is the first round, which makes kSafetyIterations hashes
    // in total.
    for (int round = 1; round < kSafetyIterations; ++round)
        hash = ChatCrypto::sha256(hash + data);
    QStringList groups;
    for (int group = 0; group < kSafetyGroupsPerAccount; ++group) {
        quint64 value = 0;
        // Five bytes are read as a big-endian 40-bit number; quint8 keeps bytes above 127 from
        // being sign-extended. Bytes 00 00 01 86 A5 give 100005, which modulo 100000 is 5, shown
        // as "00005". Six groups use 30 of the 32 hash bytes, so a seventh would run past the end.
        for (int i = 0; i < kBytesPerGroup; ++i)
            value = (value << 8) | quint8(hash.at(group * kBytesPerGroup + i));
        groups.append(QStringLiteral("%1").arg(value % kGroupModulus, kSafetyGroupDigits, 10, QLatin1Char('0')));
    }
    return groups;
}

QString safetyNumber(const QString& accountA, const QStringList& fingerprintsA, const QString& accountB,
                     const QStringList& fingerprintsB)
{
    if (fingerprintsA.isEmpty() || fingerprintsB.isEmpty())
        return {};
    const QString nameA = accountA.trimmed().toLower();
    const QString nameB = accountB.trimmed().toLower();
    // Comparing UTF-8 bytes rather than by locale gives both clients the same order: "anna" comes
    // before "bo" whichever of them makes the call.
    const bool aFirst = nameA.toUtf8() <= nameB.toUtf8();
    const QStringList first = aFirst ? safetyHalf(nameA, fingerprintsA) : safetyHalf(nameB, fingerprintsB);
    const QStringList second = aFirst ? safetyHalf(nameB, fingerprintsB) : safetyHalf(nameA, fingerprintsA);
    return (first + second).join(QLatin1Char(' '));
}

} // namespace DeviceTrust
