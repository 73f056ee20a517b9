#pragma once

#include "base/accountfile.h"
#include "chat/truststore.h"

#include <QString>

// The trust store's file: one per account, beside the key files, through the
// account-file layer (written in one step with owner-only rights, never
// through a link).
namespace TrustFile {

struct Loaded
{
    // Damaged: not all of it reads; what does is used (and the file is not written over).
    AccountFile::State state = AccountFile::State::Missing;
    TrustStore store;
};

// The file of `account` in `directory`.
QString path(const QString& directory, const QString& account);
Loaded load(const QString& filePath);
bool save(const QString& filePath, const QString& account, const TrustStore& store);

} // namespace TrustFile
