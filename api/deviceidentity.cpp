// The per-installation device identifier, kept in device_id.txt next to the key files.
#include "apiclient.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace {
const QString kDeviceIdFileName = QStringLiteral("device_id.txt");
} // namespace

QString ApiClient::loadOrCreateDeviceId()
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data directory the file would land in the working directory;
    // the identifier then lasts for this run only.
    const bool haveDirectory = !directory.isEmpty();
    if (haveDirectory)
        QDir().mkpath(directory);
    const QString path = QDir(directory).filePath(kDeviceIdFileName);

    if (haveDirectory) {
        QFile file(path);
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            // Any non-empty text is used as it stands; it is not checked to be a UUID.
            const QString stored = QString::fromUtf8(file.readAll()).trimmed();
            file.close();
            if (!stored.isEmpty())
                return stored;
        }
    }

    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (haveDirectory) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(created.toUtf8());
            file.close();
        }
        // An unwritable file is not reported: the identifier then lasts until exit.
    }
    return created;
}
