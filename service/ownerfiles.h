#pragma once

#include <QString>
#include <QStringList>

// Files only the service's own user may read: folders 0700 and files 0600
// whatever the umask, made exclusively and never through a symbolic link.
namespace kestrune::service {

inline constexpr unsigned kOwnerFolderMode = 0700;
inline constexpr unsigned kOwnerFileMode = 0600;

// Whether path itself (not what it points to) is a symbolic link.
bool isSymbolicLink(const QString& path);
// Whether anything, a dangling link included, is at path.
bool pathTaken(const QString& path);

// Creates the folder path, which must not exist yet (not even as a link), 0700.
bool makeOwnerFolder(const QString& path, QString* error);

// Copies the regular file from (not a link) into the new file to, 0600; to
// must not exist yet, not even as a link.
bool copyOwnerFile(const QString& from, const QString& to, QString* error);

// Writes bytes into the new file path (exclusively), 0600.
bool writeOwnerFile(const QString& path, const QByteArray& bytes, QString* error);

// Creates an empty file at path, 0600, unless something is there already.
bool touchOwnerFile(const QString& path, QString* error);

// Narrows a live data directory to its owner: the folder and its subfolders
// 0700, the files in them 0600. Links are left alone (never followed). The
// paths whose mode was wider come back, to be reported.
QStringList mendOwnerOnly(const QString& directory);

} // namespace kestrune::service
