#pragma once

#include "chat/unreadcounts.h"

#include <QString>

// The account's unread counts on disk: one file per account in this
// installation's data home, beside its trust and outbox files, written in one
// step (a temporary file renamed over it), readable by the owner only, through
// the file layer that never follows a link.
namespace UnreadFile {

// The data home of this installation; empty (with `error` set) when there is none.
QString defaultDirectory(QString* error = nullptr);
// The file of `account` in `directory`.
QString path(const QString& directory, const QString& account);

enum class State {
    Missing, // no file yet: counts start empty
    Read,
    Damaged, // a file that does not read as counts: left as it is, never written over
    Refused, // a link or something else than a regular file at the path
};
struct Loaded
{
    State state = State::Missing;
    UnreadCounts counts;
};
Loaded load(const QString& path);
bool save(const QString& path, const UnreadCounts& counts);

} // namespace UnreadFile
