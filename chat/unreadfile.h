#pragma once

#include "base/accountfile.h"
#include "chat/unreadcounts.h"

#include <QString>

// The account's unread counts on disk: one file per account in this
// installation's data home, beside its trust and outbox files, through the
// account-file layer (written in one step, readable by the owner only, never
// through a link).
namespace UnreadFile {

// The data home of this installation; empty (with `error` set) when there is none.
QString defaultDirectory(QString* error = nullptr);
// The file of `account` in `directory`.
QString path(const QString& directory, const QString& account);

struct Loaded
{
    // Damaged: not a JSON object at all; entries that do not read are left out.
    AccountFile::State state = AccountFile::State::Missing;
    UnreadCounts counts;
};
Loaded load(const QString& path);
bool save(const QString& path, const UnreadCounts& counts);

} // namespace UnreadFile
