// The per-installation device identifier, kept in device_id.txt next to the
// key files, and the devices of the accounts that use the installation.
#include "api/deviceidentity.h"

#include "api/apiclient.h"
#include "base/accountfile.h"
#include "base/plainfile.h"
#include "base/privatefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>

#include <algorithm>

namespace {
const QString kDeviceIdFileName = QStringLiteral("device_id.txt");
// An identifier is 36 characters; a larger file is not one.
constexpr qint64 kMaxDeviceIdFileBytes = 4096;
} // namespace

QString ApiClient::loadOrCreateDeviceId()
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data directory the file would land in the working directory;
    // the identifier then lasts for this run only.
    const bool haveDirectory = !directory.isEmpty();
    if (haveDirectory)
        PrivateFolder::ensure(directory);
    const QString path = QDir(directory).filePath(kDeviceIdFileName);

    // A link or anything but a regular file in its place is neither read (its
    // target's content would go to the service as the device token) nor written
    // through; the identifier then lasts for this run only.
    const bool refused = haveDirectory && PlainFile::inspect(path) == PlainFile::State::Refused;
    if (refused)
        qWarning().noquote() << "Not using" << path << "as the device identifier: it is a link or not a regular file.";

    QByteArray content;
    if (haveDirectory && !refused && PlainFile::read(path, kMaxDeviceIdFileBytes, &content)) {
        // Any non-empty text is used as it stands; it is not checked to be a UUID.
        const QString stored = QString::fromUtf8(content).trimmed();
        if (!stored.isEmpty())
            return stored;
    }

    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An unwritable file is not reported: the identifier then lasts until exit.
    if (haveDirectory && !refused)
        PlainFile::replace(path, created.toUtf8());
    return created;
}

namespace DeviceIdentity {

namespace {
const QString kFileName = QStringLiteral("devices.json");
constexpr int kVersion = 1;
// Names and identifiers of a few accounts; a larger file is not this one.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
// Hex digits of the account name's digest in its key files' names.
constexpr qsizetype kKeySetDigits = 32;

QString recordPath(const QString& directory) { return QDir(directory).filePath(kFileName); }

QString accountKey(const QString& account) { return account.trimmed().toLower(); }

struct Record
{
    QMap<QString, Device> devices; // account → device
    // The first device was removed from its account: nobody takes it up again.
    bool firstRetired = false;
    AccountFile::State state = AccountFile::State::Missing;
};

Record load(const QString& directory)
{
    Record record;
    QMap<QString, Device>& devices = record.devices;
    const AccountFile::Loaded file = AccountFile::load(recordPath(directory), kMaxFileBytes);
    record.state = file.state;
    if (file.state != AccountFile::State::Read)
        return record;
    const QJsonObject root = QJsonDocument::fromJson(file.bytes).object();
    if (root.value(QStringLiteral("version")).toInt() != kVersion)
        return record;
    record.firstRetired = root.value(QStringLiteral("firstRetired")).toBool();
    const QJsonObject accounts = root.value(QStringLiteral("accounts")).toObject();
    for (auto it = accounts.constBegin(); it != accounts.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const Device device{entry.value(QStringLiteral("deviceId")).toString().trimmed(),
                            entry.value(QStringLiteral("keySet")).toString()};
        if (!it.key().isEmpty() && !device.id.isEmpty())
            devices.insert(it.key(), device);
    }
    return record;
}

bool save(const QString& directory, const Record& record)
{
    QJsonObject accounts;
    for (auto it = record.devices.constBegin(); it != record.devices.constEnd(); ++it)
        accounts.insert(it.key(), QJsonObject{{QStringLiteral("deviceId"), it.value().id},
                                              {QStringLiteral("keySet"), it.value().keySet}});
    const QJsonObject root{{QStringLiteral("version"), kVersion},
                           {QStringLiteral("accounts"), accounts},
                           {QStringLiteral("firstRetired"), record.firstRetired}};
    return AccountFile::save(recordPath(directory), QJsonDocument(root).toJson(QJsonDocument::Compact));
}
} // namespace

Device forAccount(const QString& directory, const QString& account, const QString& firstId, bool mayClaimFirst)
{
    const QString key = accountKey(account);
    if (directory.isEmpty() || key.isEmpty())
        return {};
    Record record = load(directory);
    if (record.state == AccountFile::State::Refused)
        return {};
    QMap<QString, Device>& devices = record.devices;
    if (const auto it = devices.constFind(key); it != devices.constEnd())
        return it.value();
    const bool firstTaken = record.firstRetired || std::any_of(devices.cbegin(), devices.cend(), [](const Device& d) {
                                return d.keySet.isEmpty();
                            });
    Device device;
    if (!firstTaken && mayClaimFirst && !firstId.trimmed().isEmpty()) {
        device.id = firstId.trimmed();
    } else {
        device.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A name of any length is no file name: a digest of it is.
        device.keySet = QString::fromLatin1(
            QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(kKeySetDigits));
    }
    devices.insert(key, device);
    // Unrecorded, the next sign-in would make yet another device.
    if (!save(directory, record))
        return {};
    return device;
}

QStringList accounts(const QString& directory) { return load(directory).devices.keys(); }

qsizetype accountCount(const QString& directory) { return load(directory).devices.size(); }

Device forget(const QString& directory, const QString& account)
{
    Record record = load(directory);
    const Device device = record.devices.take(accountKey(account));
    // Its key was the account's: no other account is given it.
    if (device.keySet.isEmpty())
        record.firstRetired = true;
    if (device.id.isEmpty() || !save(directory, record))
        return {};
    return device;
}

} // namespace DeviceIdentity
