#pragma once

#include "chat/chatformat.h"
#include "chat/texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// Which device keys an account is known to hold, and what a key list fetched
// from the service changes about that (trust on first use). Value types and
// pure functions only: the store that keeps them is TrustStore, the session
// that fetches the lists is ChatSession.
namespace DeviceTrust {

// The device id a message is sealed for when the service only knows an
// account-level key.
inline constexpr char kLegacyDeviceId[] = "legacy";
// Notices kept per account; the oldest go first.
inline constexpr qsizetype kMaxNotices = 200;

// One device key as the service lists it, or as known from before.
struct Device
{
    QString id;          // trimmed, as the envelope names it
    QString name;        // the service's device name; may be empty
    QString fingerprint; // 64 hex digits (ChatCrypto::publicKeyFingerprint)
    QDateTime firstSeen; // UTC; set on known devices

    bool operator==(const Device& other) const = default;
};

// The name a person sees: the device name, else its id.
QString displayName(const Device& device);

// The one form device ids are compared in, on this client and at the
// service: trimmed, ASCII letters in lower case ("Desk" and " desk" are one
// device).
QString deviceKey(const QString& id);

// NewDevice / KeyChanged / DeviceRemoved as the list says; Returned: a
// device the user removed from the account is listed again (own devices).
enum class Change { NewDevice, KeyChanged, DeviceRemoved, Returned };

// A change between a key list and the devices known before it.
struct Notice
{
    Change change = Change::NewDevice;
    QString deviceId;
    QString deviceName;     // the name to show
    QString fingerprint;    // the new key's (NewDevice, KeyChanged) or the removed one's
    QString oldFingerprint; // KeyChanged only
    QDateTime at;           // UTC, when this installation saw it

    bool operator==(const Notice& other) const = default;
};

// The devices a key-list reply presents, as a message would be sealed for
// them: every entry with an id and a key that parses, in the reply's order,
// or the account-level key as the one "legacy" device when the list is
// empty. Entries that do not parse are left out: no envelope is built
// while one of them is in the list. An entry that names a device and key
// listed before it (ids compared by deviceKey) is the same entry, once.
QList<Device> presentedDevices(const QJsonArray& keys, const QString& legacyPublicKey = QString());

// What a key list does to the devices known before it.
struct Check
{
    QList<Notice> notices; // in device-id order
    QList<Device> known;   // the devices known afterwards: the list, first-seen times kept
};

// Compares `presented` with `known` (a device is its id, by deviceKey, with
// its key; the order of either list does not matter). A known id with one other key is a
// changed key; ids that come or go are new or removed devices.
Check checkKeyList(const QList<Device>& known, const QList<Device>& presented, const QDateTime& now);

// The exact device set that verification records: "id fingerprint", sorted.
QStringList deviceSet(const QList<Device>& devices);

// The notice as one line for the conversation with `account`, in `language`.
QString noticeText(const Notice& notice, const QString& account, Language language);

// A notice about the account's own devices, with the local date and time
// (on `clock`) it was first seen here.
QString ownNoticeText(const Notice& notice, Language language,
                      ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour);

// Names that tell `devices` apart: the device name, "Unnamed device" for
// none, and the short fingerprint beside a name that two of them share or
// that is missing. Never the raw id. In the order of `devices`.
QStringList distinctNames(const QList<Device>& devices, Language language);

// A key fingerprint as a person reads it out: groups of four digits apart.
QString groupedFingerprint(const QString& fingerprint);
// The same in two lines of eight groups (32 digits a line), as the Verify
// dialog shows a device's key.
QString fingerprintLines(const QString& fingerprint);

// What holds a send to a verified contact: a device on one side of the
// safety number whose key was not among those verified.
struct HeldChange
{
    bool own = false; // this account's own device list, else the contact's
    Notice notice;    // NewDevice or KeyChanged; deviceName the device's own name (may be empty)

    bool operator==(const HeldChange& other) const = default;
};

// What changed since `verified`, as it holds a send: every device of
// `current` whose key is not among the keys of `verified`. A device gone
// (a removal) holds nothing, nor a key listed again under another id.
// `own` says which side the lists are of.
QList<HeldChange> heldChanges(const QList<Device>& verified, const QList<Device>& current, bool own,
                              const QDateTime& now);

// One line of the held-send bar: the change with the device's name (or
// "Unnamed device") and its fingerprint, never its raw id.
QString heldChangeText(const HeldChange& change, const QString& contact, Language language);

// What the Security page says about trust.
struct Summary
{
    int verifiedContacts = 0;
    QStringList ownNotices; // newest first
};

// --- safety number --------------------------------------------------------------

inline constexpr int kSafetyIterations = 1024;
inline constexpr int kSafetyGroupsPerAccount = 6;
inline constexpr int kSafetyGroupDigits = 5;
inline constexpr char kSafetyVersion[] = "kestrune-safety-number-v1";

// One account's half: kSafetyGroupsPerAccount groups of kSafetyGroupDigits
// digits from the iterated hash of its name and sorted fingerprints.
QStringList safetyHalf(const QString& account, const QStringList& fingerprints);
// The number two accounts compare: both halves, the account whose name
// sorts first first, as 12 groups of 5 digits separated by spaces. Both
// clients get the same number whoever computes it. Empty when either side
// has no device.
QString safetyNumber(const QString& accountA, const QStringList& fingerprintsA, const QString& accountB,
                     const QStringList& fingerprintsB);
QStringList fingerprints(const QList<Device>& devices);

} // namespace DeviceTrust
