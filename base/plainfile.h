#pragma once

#include <QByteArray>
#include <QString>

// The installation's own small files (key files, device identifier) live in the
// per-user data directory, where anything else with the user's rights could have
// put a link. They are only ever read or replaced as plain regular files: a
// symbolic link (dangling or not) or anything that is not a regular file at the
// path is refused, and its target is never touched.
namespace PlainFile {

enum class State {
    Missing, // nothing at the path
    Regular, // a regular file, not reached through a link
    Refused, // a link, a directory, a device, a pipe...
};

State inspect(const QString& path);

// The whole file when it is a regular file of at most `maxBytes`; false (and
// `content` empty) otherwise.
bool read(const QString& path, qint64 maxBytes, QByteArray* content);

// Replaces the file at `path` in one step (a temporary file renamed over it,
// readable by the owner only); false without writing when the path is refused.
bool replace(const QString& path, const QByteArray& content);

} // namespace PlainFile
