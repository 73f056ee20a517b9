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

enum class Change { NewDevice, KeyChanged, DeviceRemoved };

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
// while one of them is in the list.
QList<Device> presentedDevices(const QJsonArray& keys, const QString& legacyPublicKey = QString());

// What a key list does to the devices known before it.
struct Check
{
    QList<Notice> notices; // in device-id order
    QList<Device> known;   // the devices known afterwards: the list, first-seen times kept
};

// Compares `presented` with `known` (a device is its id with its key; the
// order of either list does not matter). A known id with one other key is a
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
