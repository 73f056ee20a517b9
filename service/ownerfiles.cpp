/*
 * Creates files and folders that only their owner can read, and narrows the modes of those already
 * there. New files come from createExclusive(), where the kernel tests for an existing entry and
 * creates the file in one step; the copying and writing functions then push bytes through
 * writeAll() and sync them to disk before reporting success. Descriptor closes what was opened on
 * every return path. mendOwnerOnly() works on an existing tree instead, walking it recursively and
 * returning the paths it changed.
 */
#include "service/ownerfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::service {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr unsigned kGroupAndOthers = 077;

// The returned array is a temporary that lives until the end of the full expression, so
// constData() may be passed straight to a system call but not kept.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Reads errno as the failed call left it, so it has to run before another call can set errno.
QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Sole owner of one file descriptor; copying is disabled because two owners would close the same
// number twice. A negative number from a failed open is accepted and never closed.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) { }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting a failure of the last write-back.
    bool close()
    {
        const int fd = fd_;
        // Given up before the close, so the destructor cannot close the number again, even after a
        // failure, when another thread may already have been given it.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write() may take less than it was offered: of 65536 bytes it may accept 40000, and the loop then
// offers the remaining 25536. A size of zero succeeds without a write.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// The new file at path, 0600 whatever the umask; refused when anything is there.
int createExclusive(const QString& path)
{
    const int fd =
        ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerFileMode);
    // The mode given to open() is reduced by the umask, for example 0600 to 0400 under umask 0277;
    // fchmod() sets it exactly.
    if (fd >= 0 && ::fchmod(fd, kOwnerFileMode) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString createError(const QString& path)
{
    if (errno == EEXIST)
        return QStringLiteral("%1 exists already (a link is never followed)").arg(path);
    return QStringLiteral("cannot create %1: %2").arg(path, reason());
}

void narrow(const QString& path, unsigned wanted, QStringList& mended)
{
    struct stat info
    { };
    if (::lstat(native(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return;
    // Mode 0644 has the bits 044 set for others and is replaced by the wanted mode; 0400 has none
    // and stays as it is. A path is listed only if chmod() succeeded.
    if ((info.st_mode & kGroupAndOthers) != 0 && ::chmod(native(path).constData(), wanted) == 0)
        mended << path;
}

} // namespace

bool isSymbolicLink(const QString& path)
{
    struct stat info
    { };
    return ::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool pathTaken(const QString& path)
{
    struct stat info
    { };
    return ::lstat(native(path).constData(), &info) == 0;
}

bool makeOwnerFolder(const QString& path, QString* error)
{
    if (::mkdir(native(path).constData(), kOwnerFolderMode) != 0) {
        *error = createError(path);
        return false;
    }
    // The umask may have taken the owner's own bits.
    const Descriptor folder(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || ::fchmod(folder.get(), kOwnerFolderMode) != 0) {
        *error = QStringLiteral("cannot restrict %1: %2").arg(path, reason());
        return false;
    }
    return true;
}

bool copyOwnerFile(const QString& from, const QString& to, QString* error)
{
    const Descriptor source(::open(native(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    { };
    // The type is checked on the open descriptor, so the file examined is the same one that is
    // read.
    if (!source.valid() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("%1 is not a regular file").arg(from);
        return false;
    }
    // Created only once the source is accepted, so a refused source leaves no new file behind.
    Descriptor target(createExclusive(to));
    if (!target.valid()) {
        *error = createError(to);
        return false;
    }
    std::array<char, kCopyBlock> block{};
    for (;;) {
        const ssize_t got = ::read(source.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !writeAll(target.get(), block.data(), static_cast<std::size_t>(got)))) {
            *error = QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, reason());
            return false;
        }
        if (got == 0)
            break;
    }
    // Closed explicitly because the destructor drops the result of close(), and a late write error
    // may show up only there.
    if (::fsync(target.get()) != 0 || !target.close()) {
        *error = QStringLiteral("cannot write %1: %2").arg(to, reason());
        return false;
    }
    return true;
}

bool writeOwnerFile(const QString& path, const QByteArray& bytes, QString* error)
{
    Descriptor file(createExclusive(path));
    if (!file.valid()) {
        *error = createError(path);
        return false;
    }
    if (!writeAll(file.get(), bytes.constData(), static_cast<std::size_t>(bytes.size())) || ::fsync(file.get()) != 0
        || !file.close()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, reason());
        return false;
    }
    return true;
}

bool touchOwnerFile(const QString& path, QString* error)
{
    const Descriptor file(createExclusive(path));
    // Whatever already occupies the path counts as success and keeps its contents and mode. errno
    // is looked at only after a failed creation, when it has a meaning.
    if (file.valid() || errno == EEXIST)
        return true;
    *error = createError(path);
    return false;
}

QStringList mendOwnerOnly(const QString& directory)
{
    QStringList mended;
    if (isSymbolicLink(directory)) {
        // The operator's own link to the data: what it names is narrowed.
        const QString target = QFileInfo(directory).canonicalFilePath();
        if (target.isEmpty())
            return mended;
        // The resolved target is passed because narrow() returns early on a link.
        narrow(target, kOwnerFolderMode, mended);
    } else {
        narrow(directory, kOwnerFolderMode, mended);
    }
    // Hidden is needed to reach dot files, and NoDotAndDotDot keeps the recursion from climbing
    // into the parent folder.
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // Tested before isDir(), which follows links: a link to a folder elsewhere would otherwise
        // be entered and its target narrowed.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            mended << mendOwnerOnly(entry.filePath());
        } else {
            narrow(entry.filePath(), kOwnerFileMode, mended);
        }
    }
    return mended;
}

} // namespace kestrune::service
