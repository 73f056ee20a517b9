#include "base/plainfile.h"

#include "base/ownerfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PlainFile {

#ifdef Q_OS_UNIX

State inspect(const QString& path)
{
    struct stat info = {};
    // lstat describes a link itself, so a dangling link is Refused, not Missing. Errors other than
    // ENOENT, such as no permission on a parent directory, are Refused too, which keeps replace()
    // from writing there.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? State::Missing : State::Refused;
    return S_ISREG(info.st_mode) ? State::Regular : State::Refused;
}

bool read(const QString& path, qint64 maxBytes, QByteArray* content)
{
    content->clear();
    // O_NOFOLLOW refuses a link at the last step; O_NONBLOCK keeps a pipe put in
    // the file's place from blocking the open, and fstat then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    // Asked of the open descriptor, so the answer holds for the file read below even if the name
    // is swapped meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes;
    if (ok) {
        QByteArray buffer(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype filled = 0;
        // One read may return fewer bytes than asked. End of file before st_size bytes fails the
        // whole read; an empty file skips the loop and succeeds.
        while (ok && filled < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + filled, size_t(buffer.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            ok = got > 0;
            filled += ok ? got : 0;
        }
        if (ok)
            *content = std::move(buffer);
    }
    ::close(fd);
    return ok;
}

#else

State inspect(const QString& path)
{
    const QFileInfo info(path);
    // Must come before exists(), which follows links and would make a dangling one Missing.
    if (info.isSymLink() || info.isJunction())
        return State::Refused;
    if (!info.exists())
        return State::Missing;
    return info.isFile() ? State::Regular : State::Refused;
}

bool read(const QString& path, qint64 maxBytes, QByteArray* content)
{
    content->clear();
    if (inspect(path) != State::Regular)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return false;
    *content = file.read(maxBytes);
    return true;
}

#endif

bool replace(const QString& path, const QByteArray& content)
{
    if (inspect(path) == State::Refused)
        return false;
    // The rename replaces whatever name is there, a link put in place meanwhile
    // included, and never writes through it.
    return OwnerFile::replace(path, content);
}

} // namespace PlainFile
