#pragma once

#include "chat/devicetrust.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// What one account on this installation knows about device keys: for each
// contact (and for the account itself) the devices first seen, whether the
// contact is verified and the exact device set that was verified, and the
// notices the conversation shows. A value type; TrustFile (trustfile.h) keeps it
// on disk.
class TrustStore
{
public:
    struct Account
    {
        QList<DeviceTrust::Device> devices;
        bool verified = false;
        QStringList verifiedSet; // DeviceTrust::deviceSet of the devices verified
        // The account's own devices when this contact was verified: the other
        // half of the safety number (contacts only).
        QStringList verifiedOwnSet;
        QList<DeviceTrust::Notice> notices;
        // Own devices the user removed from the account (own account only):
        // their going gives no notice; a return, with any key, is a notice.
        QList<DeviceTrust::Device> removed;
        // The earliest time (the item's, UTC) of a message from the account
        // found signed by one of its pinned devices; invalid while none was.
        // An unsigned message after it is not the account's own doing.
        QDateTime firstSigned;

        bool operator==(const Account& other) const = default;
    };

    enum class Verification {
        NotVerified,
        Verified,
        Changed, // verified, and a device on either side has a key not verified
    };

    // Contacts are kept by name, trimmed and in lower case.
    static QString key(const QString& account);

    bool knows(const QString& contact) const { return contacts_.contains(key(contact)); }
    Account contact(const QString& contact) const { return contacts_.value(key(contact)); }
    const Account& own() const { return ownAccount_; }
    QStringList contactNames() const { return contacts_.keys(); }

    // A key list for `contact`: the first one with a device pins it without a
    // notice; later ones record what changed. The notices added are returned.
    QList<DeviceTrust::Notice> applyKeyList(const QString& contact, const QList<DeviceTrust::Device>& presented,
                                            const QDateTime& now);
    // The account's own list. This device with this installation's own key
    // (`thisFingerprint`) gives no notice: it is known here from the start.
    QList<DeviceTrust::Notice> applyOwnKeyList(const QList<DeviceTrust::Device>& presented, const QString& thisDeviceId,
                                               const QString& thisFingerprint, const QDateTime& now);

    // Whether the account's own device list has been pinned on this installation.
    bool ownKnown() const { return ownPinned_; }
    // The user removed `device` from the account: no contact's verification
    // covers it any more, and the notices of its coming go.
    void recordOwnRemoval(const DeviceTrust::Device& device);

    // A message of `contact` (or of the account itself) at `at` was found
    // signed: kept when it is the earliest known. Whether that changed anything.
    bool recordSigned(const QString& contact, const QDateTime& at);
    bool recordOwnSigned(const QDateTime& at);

    Verification verification(const QString& contact) const;
    // Records the contact's devices and the account's own, as known now, as
    // the verified sets. `thisDevice` (this installation's own device) is
    // part of the own set even before the service lists it.
    void markVerified(const QString& contact, const DeviceTrust::Device& thisDevice = {});
    void clearVerified(const QString& contact);
    // What holds a send to `contact` (at `now`): the devices of either side
    // whose keys were not verified, the contact's first. Empty unless verified.
    QList<DeviceTrust::HeldChange> changesSinceVerified(const QString& contact, const QDateTime& now) const;
    int verifiedCount() const;

    QByteArray toJson(const QString& account) const;
    struct Parsed;
    // Reads what it can: an entry that does not read is left out and makes
    // the result damaged.
    static Parsed fromJson(const QByteArray& json);

    bool operator==(const TrustStore& other) const = default;

private:
    QMap<QString, Account> contacts_;
    Account ownAccount_;
    bool ownPinned_ = false;
};

struct TrustStore::Parsed
{
    TrustStore store;
    bool damaged = false;
};
