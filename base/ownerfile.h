#pragma once

#include <QByteArray>
#include <QString>

namespace OwnerFile {

// Replaces the file at `path` with `content` so that the file is readable and
// writable by the current user only from the moment it exists (mode 0600 on
// Unix, an access list naming only the current user on Windows). The data goes
// to a temporary file in the same directory that is created with those rights
// and then renamed over the old file, so an interrupted write leaves the old
// file as it was. Returns false if any step fails; a leftover temporary file
// is removed.
bool replace(const QString& path, const QByteArray& content);

} // namespace OwnerFile
