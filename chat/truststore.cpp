/*
 * Pins the device keys first seen for each contact and for the account itself, and compares later
 * key lists and verifications with them. A presented list goes through DeviceTrust::checkKeyList,
 * whose result replaces the known devices and whose notices are kept up to a limit. Verification
 * stores copies of both sides' device sets, and the state is worked out by comparing these with
 * the devices known now, so new lists never touch the verified sets themselves. The JSON half
 * writes all this and reads it back strictly: a contact is taken whole or left out.
 */
#include "chat/truststore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace {

using DeviceTrust::Change;
using DeviceTrust::Device;
using DeviceTrust::Notice;

// A file with another version, or with none (which reads as 0), counts as damaged as a whole, and
// no contact is taken from it.
constexpr int kFormatVersion = 1;
constexpr qsizetype kFingerprintDigits = 64;

const QLatin1String kVersion("version");
const QLatin1String kAccount("account");
const QLatin1String kOwn("own");
const QLatin1String kContacts("contacts");
const QLatin1String kDevices("devices");
const QLatin1String kVerified("verified");
const QLatin1String kVerifiedDevices("verifiedDevices");
const QLatin1String kVerifiedOwnDevices("verifiedOwnDevices");
const QLatin1String kNotices("notices");
const QLatin1String kRemoved("removedDevices");
const QLatin1String kFirstSigned("firstSigned");
const QLatin1String kId("id");
const QLatin1String kName("name");
const QLatin1String kFingerprint("fingerprint");
const QLatin1String kOldFingerprint("oldFingerprint");
const QLatin1String kFirstSeen("firstSeen");
const QLatin1String kKind("kind");
const QLatin1String kAt("at");

// Both directions use this one table. A Change without a row would be written with an empty kind,
// which does not read back and takes the whole account with it, so a new Change needs a row here.
// The names are in stored files: changing one makes those entries unreadable.
struct ChangeName
{
    Change change;
    const char* name;
};
constexpr ChangeName kChangeNames[] = {
    {Change::NewDevice, "newDevice"},
    {Change::KeyChanged, "keyChanged"},
    {Change::DeviceRemoved, "deviceRemoved"},
    {Change::Returned, "returned"},
};

QString changeName(Change change)
{
    for (const ChangeName& entry : kChangeNames)
        if (entry.change == change)
            return QString::fromLatin1(entry.name);
    return {};
}

std::optional<Change> changeFromName(const QString& name)
{
    for (const ChangeName& entry : kChangeNames)
        if (name == QLatin1String(entry.name))
            return entry.change;
    return std::nullopt;
}

// Whole seconds only: 10:00:05.700 is written as 10:00:05Z. That is enough for first-seen and
// notice times; firstSigned, which is compared with message times, is written with milliseconds
// instead.
QString timeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODate); }

// Upper-case digits are refused because fingerprints are compared as plain text elsewhere: "AB"
// and "ab" would count as two different keys.
bool isFingerprint(const QString& text)
{
    return text.size() == kFingerprintDigits && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                      || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// A value that is not a string gives an empty text, which is no valid time, so wrong types and
// missing keys end here too.
std::optional<QDateTime> readTime(const QJsonValue& value)
{
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

QJsonObject deviceJson(const Device& device)
{
    return {{kId, device.id},
            {kName, device.name},
            {kFingerprint, device.fingerprint},
            {kFirstSeen, timeText(device.firstSeen)}};
}

// Id, fingerprint and time are required; a missing name just reads as empty. A value that is not
// an object acts as an empty one and fails on its id.
std::optional<Device> readDevice(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QString id = object.value(kId).toString();
    const QString fingerprint = object.value(kFingerprint).toString();
    const std::optional<QDateTime> firstSeen = readTime(object.value(kFirstSeen));
    if (id.isEmpty() || !isFingerprint(fingerprint) || !firstSeen)
        return std::nullopt;
    return Device{id, object.value(kName).toString(), fingerprint, *firstSeen};
}

QJsonObject noticeJson(const Notice& notice)
{
    QJsonObject object{{kKind, changeName(notice.change)},
                       {kId, notice.deviceId},
                       {kName, notice.deviceName},
                       {kFingerprint, notice.fingerprint},
                       {kAt, timeText(notice.at)}};
    // Written for this kind alone, just as readNotice asks for it for this kind alone. An old
    // fingerprint set on another kind would be lost on saving.
    if (notice.change == Change::KeyChanged)
        object.insert(kOldFingerprint, notice.oldFingerprint);
    return object;
}

std::optional<Notice> readNotice(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const std::optional<Change> change = changeFromName(object.value(kKind).toString());
    const std::optional<QDateTime> at = readTime(object.value(kAt));
    Notice notice;
    notice.deviceId = object.value(kId).toString();
    notice.deviceName = object.value(kName).toString();
    notice.fingerprint = object.value(kFingerprint).toString();
    if (!change || !at || notice.deviceId.isEmpty() || !isFingerprint(notice.fingerprint))
        return std::nullopt;
    notice.change = *change;
    notice.at = *at;
    if (notice.change == Change::KeyChanged) {
        notice.oldFingerprint = object.value(kOldFingerprint).toString();
        if (!isFingerprint(notice.oldFingerprint))
            return std::nullopt;
    }
    return notice;
}

// Optional parts are left out rather than written empty, except that a verified account has its
// own-device set written even when empty. fromJson relies on this: a verified contact without that
// key comes from an older file.
QJsonObject accountJson(const TrustStore::Account& account)
{
    QJsonArray devices;
    for (const Device& device : account.devices)
        devices.append(deviceJson(device));
    QJsonArray notices;
    for (const Notice& notice : account.notices)
        notices.append(noticeJson(notice));
    QJsonObject object{{kDevices, devices},
                       {kVerified, account.verified},
                       {kVerifiedDevices, QJsonArray::fromStringList(account.verifiedSet)},
                       {kNotices, notices}};
    if (account.verified)
        object.insert(kVerifiedOwnDevices, QJsonArray::fromStringList(account.verifiedOwnSet));
    if (!account.removed.isEmpty()) {
        QJsonArray removed;
        for (const Device& device : account.removed)
            removed.append(deviceJson(device));
        object.insert(kRemoved, removed);
    }
    // Milliseconds matter here. Cut to seconds, a first signature at 10:00:05.700 would come back
    // as 10:00:05.000, and an unsigned message sent between the two would seem to come after it.
    if (account.firstSigned.isValid())
        object.insert(kFirstSigned, account.firstSigned.toUTC().toString(Qt::ISODateWithMs));
    return object;
}

// The account when every part of it reads; a contact read in part could
// look verified, or unchanged, when it is not.
std::optional<TrustStore::Account> readAccount(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue verified = object.value(kVerified);
    // The parts that accountJson writes for each account must be there with the right type; a
    // missing "verified" is undefined, not false, and is refused.
    if (!object.value(kDevices).isArray() || !verified.isBool() || !object.value(kNotices).isArray())
        return std::nullopt;
    TrustStore::Account account;
    for (const QJsonValue& entry : object.value(kDevices).toArray()) {
        const std::optional<Device> device = readDevice(entry);
        if (!device)
            return std::nullopt;
        account.devices.append(*device);
    }
    for (const QJsonValue& entry : object.value(kNotices).toArray()) {
        const std::optional<Notice> notice = readNotice(entry);
        if (!notice)
            return std::nullopt;
        account.notices.append(*notice);
    }
    // Files written before removals were recorded have none.
    const QJsonValue removed = object.value(kRemoved);
    // An absent key passes and gives an empty array below, so the loop does nothing. A null is
    // present but no array, and is refused.
    if (!removed.isUndefined() && !removed.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : removed.toArray()) {
        const std::optional<Device> device = readDevice(entry);
        if (!device)
            return std::nullopt;
        account.removed.append(*device);
    }
    account.verified = verified.toBool();
    for (const QJsonValue& entry : object.value(kVerifiedDevices).toArray()) {
        if (!entry.isString())
            return std::nullopt;
        account.verifiedSet.append(entry.toString());
    }
    const QJsonValue verifiedOwn = object.value(kVerifiedOwnDevices);
    if (!verifiedOwn.isUndefined() && !verifiedOwn.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : verifiedOwn.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        account.verifiedOwnSet.append(entry.toString());
    }
    // Files written before signatures were remembered know of none.
    if (const QJsonValue firstSigned = object.value(kFirstSigned); !firstSigned.isUndefined()) {
        // A present value must be a valid time. A number or null gives an empty text, so the
        // account is refused instead of passing for one that never signed.
        const QDateTime at = QDateTime::fromString(firstSigned.toString(), Qt::ISODateWithMs);
        if (!at.isValid())
            return std::nullopt;
        account.firstSigned = at.toUTC();
    }
    return account;
}

// The devices of a verified set ("id fingerprint" entries), named as in `known`.
QList<Device> setDevices(const QStringList& set, const QList<Device>& known, const QDateTime& now)
{
    QList<Device> devices;
    for (const QString& entry : set) {
        // Split at the last space, since an id may hold spaces but a fingerprint has none: "my
        // phone ab12" gives the id "my phone" and the fingerprint "ab12".
        const qsizetype space = entry.lastIndexOf(QLatin1Char(' '));
        // The sets store neither names nor times, so `now` stands in for the first-seen time, and
        // the name stays empty when the device is no longer among the known ones.
        Device device{entry.left(space), QString(), entry.mid(space + 1), now};
        for (const Device& same : known) {
            if (DeviceTrust::deviceKey(same.id) == DeviceTrust::deviceKey(device.id))
                device.name = same.name;
        }
        devices.append(device);
    }
    return devices;
}

// Ids are compared through deviceKey, fingerprints exactly. Both must match: the same device with
// a new key is not the same entry.
bool sameEntry(const Device& device, const QString& id, const QString& fingerprint)
{
    return DeviceTrust::deviceKey(device.id) == DeviceTrust::deviceKey(id) && device.fingerprint == fingerprint;
}

// New notices go at the end and the oldest leave from the front. With a limit of 3, two kept and
// two added make four, and the first is dropped. The caller's own list of added notices is not
// shortened.
void keepNotices(TrustStore::Account& account, const QList<Notice>& added)
{
    account.notices += added;
    if (account.notices.size() > DeviceTrust::kMaxNotices)
        account.notices.remove(0, account.notices.size() - DeviceTrust::kMaxNotices);
}

} // namespace

// Each name must pass through here before it meets contacts_: " Anna " and "anna" are one contact.
// A name stored in another form would not be found again.
QString TrustStore::key(const QString& account) { return account.trimmed().toLower(); }

QList<Notice> TrustStore::applyKeyList(const QString& contact, const QList<Device>& presented, const QDateTime& now)
{
    const QString name = key(contact);
    const auto found = contacts_.find(name);
    if (found == contacts_.end()) {
        // Trust on first use: the first list with a device is the one known.
        if (!presented.isEmpty())
            contacts_.insert(name,
                             Account{DeviceTrust::checkKeyList({}, presented, now).known, false, {}, {}, {}, {}, {}});
        return {};
    }
    const DeviceTrust::Check check = DeviceTrust::checkKeyList(found->devices, presented, now);
    // The result becomes the base for the next list. verifiedSet stays as it was, which is how
    // verification can still tell that a verified contact's devices have changed.
    found->devices = check.known;
    keepNotices(*found, check.notices);
    return check.notices;
}

QList<Notice> TrustStore::applyOwnKeyList(const QList<Device>& presented, const QString& thisDeviceId,
                                          const QString& thisFingerprint, const QDateTime& now)
{
    // The flag does for the own account what presence in contacts_ does for a contact. An empty
    // first list pins nothing, so the next list with a device is still the first one.
    if (!ownPinned_) {
        if (!presented.isEmpty()) {
            ownPinned_ = true;
            ownAccount_.devices = DeviceTrust::checkKeyList({}, presented, now).known;
        }
        return {};
    }
    const DeviceTrust::Check check = DeviceTrust::checkKeyList(ownAccount_.devices, presented, now);
    ownAccount_.devices = check.known;
    QList<Notice> shown;
    for (Notice notice : check.notices) {
        // A device the user removed: its going was the user's own doing, but
        // it coming back, with its old key or another, is said every time.
        const bool removedBefore =
            std::any_of(ownAccount_.removed.begin(), ownAccount_.removed.end(), [&](const Device& d) {
                // Either match is enough: the same id with a new key, or the same key under a new
                // id, is a return. Say "d1" with key A was removed. Its DeviceRemoved notice is
                // dropped here, and a later NewDevice for "d1" with key B becomes Returned. The
                // entry stays in `removed`, so a second return is told as well.
                return DeviceTrust::deviceKey(d.id) == DeviceTrust::deviceKey(notice.deviceId)
                       || d.fingerprint == notice.fingerprint;
            });
        if (removedBefore) {
            if (notice.change == Change::DeviceRemoved)
                continue;
            notice.change = Change::Returned;
            notice.oldFingerprint.clear();
        }
        // Both id and key must match. This device's id with a different key is shown, and so is
        // this device's going unless the user had removed it.
        const bool thisOne = DeviceTrust::deviceKey(notice.deviceId) == DeviceTrust::deviceKey(thisDeviceId)
                             && notice.fingerprint == thisFingerprint;
        if (!thisOne || notice.change == Change::DeviceRemoved)
            shown.append(notice);
    }
    // What was filtered out is neither kept nor returned, though the device list above has already
    // taken in each change.
    keepNotices(ownAccount_, shown);
    return shown;
}

// Leaves ownAccount_.devices alone: the next own key list takes the device out, and
// applyOwnKeyList then drops the notice of it because of the entry made here.
void TrustStore::recordOwnRemoval(const Device& device)
{
    const auto sameDevice = [&](const Device& d) {
        return DeviceTrust::deviceKey(d.id) == DeviceTrust::deviceKey(device.id);
    };
    // An earlier removal under the same id is replaced, so a device has one entry, with the key it
    // had last.
    ownAccount_.removed.erase(std::remove_if(ownAccount_.removed.begin(), ownAccount_.removed.end(), sameDevice),
                              ownAccount_.removed.end());
    ownAccount_.removed.append(device);
    // Its coming is answered: the notices of it go.
    ownAccount_.notices.erase(std::remove_if(ownAccount_.notices.begin(), ownAccount_.notices.end(),
                                             [&](const Notice& notice) {
                                                 // Matches by id or by key, so notices of the device
                                                 // under an older key go too. Notices of a removal
                                                 // stay.
                                                 return notice.change != Change::DeviceRemoved
                                                        && (DeviceTrust::deviceKey(notice.deviceId)
                                                                == DeviceTrust::deviceKey(device.id)
                                                            || notice.fingerprint == device.fingerprint);
                                             }),
                              ownAccount_.notices.end());
    // Back, it is a device no verification has seen.
    for (Account& contact : contacts_) {
        // A matching fingerprint is enough, whatever id it was verified under. The contact's
        // verified flag and its own device set stay; just the own side shrinks, so the device is
        // compared as an unknown one if it returns.
        contact.verifiedOwnSet.erase(std::remove_if(contact.verifiedOwnSet.begin(), contact.verifiedOwnSet.end(),
                                                    [&](const QString& entry) {
                                                        const qsizetype space = entry.lastIndexOf(QLatin1Char(' '));
                                                        return sameEntry(device, entry.left(space),
                                                                         entry.mid(space + 1))
                                                               || entry.mid(space + 1) == device.fingerprint;
                                                    }),
                                     contact.verifiedOwnSet.end());
    }
}

namespace {

// Returns true only when `first` changed, so a caller can tell whether there is something to save.
// With 10:00 stored, 09:00 replaces it and gives true, while 10:00 again or 11:00 gives false. An
// invalid `first` takes any valid time.
bool keepEarliest(QDateTime& first, const QDateTime& at)
{
    if (!at.isValid() || (first.isValid() && first <= at))
        return false;
    first = at.toUTC();
    return true;
}

} // namespace

bool TrustStore::recordSigned(const QString& contact, const QDateTime& at)
{
    // Only a pinned contact's message can be found signed.
    const auto account = contacts_.find(key(contact));
    return account != contacts_.end() && keepEarliest(account->firstSigned, at);
}

bool TrustStore::recordOwnSigned(const QDateTime& at) { return keepEarliest(ownAccount_.firstSigned, at); }

TrustStore::Verification TrustStore::verification(const QString& name) const
{
    const auto found = contacts_.find(key(name));
    if (found == contacts_.end() || !found->verified)
        return Verification::NotVerified;
    // Worked out anew on each call, so there is no stored Changed state to keep up to date. It
    // matters here only whether the list is empty, so an invalid time will do.
    return changesSinceVerified(name, QDateTime()).isEmpty() ? Verification::Verified : Verification::Changed;
}

void TrustStore::markVerified(const QString& name, const Device& thisDevice)
{
    const auto found = contacts_.find(key(name));
    // A contact without devices cannot be verified: there would be no keys to record, and the set
    // would be empty.
    if (found == contacts_.end() || found->devices.isEmpty())
        return;
    found->verified = true;
    found->verifiedSet = DeviceTrust::deviceSet(found->devices);
    QList<Device> own = ownAccount_.devices;
    // `own` is a copy, so adding this device does not pin it in ownAccount_. The default argument
    // has an empty fingerprint and adds nothing. If this id is listed with another key, the entry
    // is still added, beside the listed one.
    if (!thisDevice.fingerprint.isEmpty() && std::none_of(own.begin(), own.end(), [&](const Device& d) {
            return sameEntry(d, thisDevice.id, thisDevice.fingerprint);
        }))
        own.append(thisDevice);
    found->verifiedOwnSet = DeviceTrust::deviceSet(own);
}

void TrustStore::clearVerified(const QString& name)
{
    const auto found = contacts_.find(key(name));
    if (found == contacts_.end())
        return;
    // The flag and both sets go together. An unverified account's own-device set is not written,
    // so one left here would make the store differ from its file after loading.
    found->verified = false;
    found->verifiedSet.clear();
    found->verifiedOwnSet.clear();
}

QList<DeviceTrust::HeldChange> TrustStore::changesSinceVerified(const QString& name, const QDateTime& now) const
{
    // An unknown name gives a default Account, which is not verified, and so an empty result.
    const Account account = contact(name);
    if (!account.verified)
        return {};
    // The verified sets are the old side and the known devices the new side of each comparison.
    // The flag passed along tells the contact's devices (false) from the account's own (true).
    return DeviceTrust::heldChanges(setDevices(account.verifiedSet, account.devices, now), account.devices, false, now)
           + DeviceTrust::heldChanges(setDevices(account.verifiedOwnSet, ownAccount_.devices, now), ownAccount_.devices,
                                      true, now);
}

int TrustStore::verifiedCount() const
{
    int count = 0;
    // Contacts in the Changed state are not counted, so the number can fall when a key list
    // arrives although no one cleared a verification.
    for (auto it = contacts_.begin(); it != contacts_.end(); ++it)
        count += verification(it.key()) == Verification::Verified ? 1 : 0;
    return count;
}

QByteArray TrustStore::toJson(const QString& account) const
{
    QJsonObject contactObjects;
    for (auto it = contacts_.begin(); it != contacts_.end(); ++it)
        contactObjects.insert(it.key(), accountJson(it.value()));
    QJsonObject root{{kVersion, kFormatVersion}, {kAccount, key(account)}, {kContacts, contactObjects}};
    // The presence of this key is what sets ownPinned_ on reading. Written before pinning, it
    // would make the first real list look like a change.
    if (ownPinned_)
        root.insert(kOwn, accountJson(ownAccount_));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TrustStore::Parsed TrustStore::fromJson(const QByteArray& json)
{
    Parsed parsed;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = document.object();
    // Without a sound frame nothing is taken: the store is empty and marked damaged. Below this
    // point, one bad entry costs only itself.
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || root.value(kVersion).toInt() != kFormatVersion || !root.value(kContacts).isObject()) {
        parsed.damaged = true;
        return parsed;
    }
    const QJsonObject contactObjects = root.value(kContacts).toObject();
    for (auto it = contactObjects.begin(); it != contactObjects.end(); ++it) {
        const std::optional<Account> account = readAccount(it.value());
        // A name not in key() form is refused, since lookups could not reach it: "Anna" would be
        // stored, but searched for as "anna".
        if (account && key(it.key()) == it.key())
            parsed.store.contacts_.insert(it.key(), *account);
        else
            parsed.damaged = true;
    }
    if (root.contains(kOwn)) {
        // If this does not read, the account stays unpinned and the next own list would be pinned
        // without a notice; the damaged mark tells the caller of the loss.
        const std::optional<Account> own = readAccount(root.value(kOwn));
        if (own) {
            parsed.store.ownAccount_ = *own;
            parsed.store.ownPinned_ = true;
        } else {
            parsed.damaged = true;
        }
    }
    // Verified before the own side was recorded: the own devices pinned
    // then are the best record of what the user compared.
    for (auto it = parsed.store.contacts_.begin(); it != parsed.store.contacts_.end(); ++it) {
        // Must run after the own account is read, as it copies those devices. The JSON is asked,
        // not the set: a key present with an empty array means a recorded empty set, which must
        // stay empty.
        if (it->verified && !contactObjects.value(it.key()).toObject().contains(kVerifiedOwnDevices))
            it->verifiedOwnSet = DeviceTrust::deviceSet(parsed.store.ownAccount_.devices);
    }
    return parsed;
}
