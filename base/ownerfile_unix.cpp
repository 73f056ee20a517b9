#include "base/ownerfile.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnerFile {

namespace {

constexpr mode_t OwnerReadWrite = S_IRUSR | S_IWUSR; // 0600

bool writeAll(int fd, const QByteArray& content)
{
    const char* cursor = content.constData();
    qsizetype remaining = content.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        cursor += written;
        remaining -= written;
    }
    return true;
}

// Makes the rename itself survive a crash; a failure here changes nothing
// about the file's content, so it is not reported.
void syncDirectory(const QByteArray& directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool replace(const QString& path, const QByteArray& content)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());

    // mkstemp opens with O_CREAT | O_EXCL and owner-only rights; the umask can
    // only take rights away, and fchmod restores exactly 0600 before any byte
    // is written.
    QByteArray temporary = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;

    bool ok = ::fchmod(fd, OwnerReadWrite) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    syncDirectory(directory);
    return true;
}

} // namespace OwnerFile

#endif // Q_OS_UNIX
