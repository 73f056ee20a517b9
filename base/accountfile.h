#pragma once

#include <QByteArray>
#include <QString>

// The small stores an account keeps in this installation's data home (its
// trust, outbox, unread counts, drafts, and the record of which account has
// which device) all go through this one layer: read whole up to a size limit,
// never through a link, and replaced in one step (a temporary file renamed
// over it) readable by the owner only. Each store only parses and writes its
// bytes; what was found at the path is said once, here.
namespace AccountFile {

enum class State {
    Missing, // nothing at the path: the store starts empty
    Read,    // the bytes are there; the store may still find them damaged
    Damaged, // a regular file that does not read (empty, too large, no rights,
             // or not what the store wrote): left as it is, never written over
    Refused, // a link, a directory or anything else than a regular file
    Unsaved, // could not be written (reported by the owner of a store, never by load)
};

struct Loaded
{
    State state = State::Missing;
    QByteArray bytes; // only when Read
};

// What is at `path`, with its bytes when it is a regular file of 1..maxBytes bytes.
Loaded load(const QString& path, qint64 maxBytes);
// Whether a store found in `state` may be written over.
bool writable(State state);
// Replaces the file in one step, owner-only; false without writing when the path is refused.
bool save(const QString& path, const QByteArray& bytes);
// Removes the file; false when something stays (a link or anything else than a
// regular file in its place is left, and what it points at never touched).
bool remove(const QString& path);

// Where an account's store of one kind lives in `directory`:
// "<kind>_<hex of the trimmed, lower-case account name>.json", so that any name
// makes one plain file name of its own.
QString path(const QString& directory, const QString& kind, const QString& account);

} // namespace AccountFile
