/*
 * Makes the folder, then checks the mode it really has and narrows it only when needed.
 */
#include "base/privatefolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace PrivateFolder {

namespace {
constexpr mode_t kOwnerOnly = 0700;
constexpr mode_t kPermissionBits = 07777;
} // namespace

bool ensure(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    // All twelve bits are compared: 0755 or 02700 goes on to chmod, 0700 is left alone.
    if ((status.st_mode & kPermissionBits) == kOwnerOnly)
        return true;
    return ::chmod(native.constData(), kOwnerOnly) == 0;
}

} // namespace PrivateFolder
