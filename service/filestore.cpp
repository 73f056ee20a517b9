/*
 * Keeps byte blobs as files in one directory, under names it makes up itself. open() has to come
 * first, since it sets the directory that the other methods build their paths from; write()
 * returns the name that read() and remove() later take.
 */
#include "service/filestore.h"

#include "service/tokens.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace kestrune::service {

bool FileStore::open(const QString& directory, QString* error)
{
    if (!QDir().mkpath(directory)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(directory);
        return false;
    }
    // Pictures are the owner's alone, whatever the umask.
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    directory_ = directory;
    return true;
}

// A match holds no slash, so a path built from it stays directly inside the directory.
bool FileStore::isOwnName(const QString& name) const
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.[a-z]{3,4}$"));
    return pattern.match(name).hasMatch();
}

QString FileStore::write(const QByteArray& bytes, const QString& extension)
{
    const QString name = QString::fromStdString(randomHexId()) + QLatin1Char('.') + extension;
    // QSaveFile writes to a temporary file that commit() renames, so a failed step leaves no
    // half-written file under this name.
    QSaveFile file(directory_ + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return name;
}

std::optional<QByteArray> FileStore::read(const QString& name) const
{
    if (!isOwnName(name))
        return std::nullopt;
    QFile file(directory_ + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void FileStore::remove(const QString& name)
{
    if (isOwnName(name))
        QFile::remove(directory_ + QLatin1Char('/') + name);
}

} // namespace kestrune::service
