#pragma once

#include <QString>
#include <QStringList>

// The devices of the accounts that use this installation: each account has a
// device of its own (its identifier and key pair), so that a message sealed
// for one person's device never opens for the next person to sign in here.
// The installation's first device (device_id.txt and the key files without an
// account in their name, as older clients kept them) stays with the account
// that used it; every other account gets a new identifier and pair. Which
// account has which is kept in devices.json in the data home (names and
// identifiers only, never a key), through the account-file layer.
namespace DeviceIdentity {

struct Device
{
    QString id;
    // The key files' part of the name; empty for the installation's first pair.
    QString keySet;

    bool operator==(const Device& other) const = default;
};

// The device of `account` in `directory`, made and recorded when it has none:
// the installation's first one (`firstId`) when no account holds it yet and
// `mayClaimFirst` (the account used this installation before, or none did),
// otherwise a new one. An empty id when nothing can be recorded.
Device forAccount(const QString& directory, const QString& account, const QString& firstId, bool mayClaimFirst);
// The accounts holding a device here, sorted.
QStringList accounts(const QString& directory);
// How many accounts hold a device here.
qsizetype accountCount(const QString& directory);
// `account` no longer holds its device (removed from the account at sign-out):
// its record goes (the installation's first device is never given to another
// account). The device it held (its key files are the caller's to remove);
// an empty one when there was none or the record could not be written.
Device forget(const QString& directory, const QString& account);

} // namespace DeviceIdentity
