// The per-installation device identifier, kept in device_id.txt next to the key files.
#include "api/apiclient.h"

#include "base/plainfile.h"
#include "base/privatefolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>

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
