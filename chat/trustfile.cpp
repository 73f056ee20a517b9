/*
 * Passes bytes between the account-file layer and the store's JSON form, so that a trust store can
 * be kept as one file per account.
 */
#include "chat/trustfile.h"

namespace TrustFile {

namespace {
// Far above what a few hundred contacts with their notices take.
constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024;
} // namespace

QString path(const QString& directory, const QString& account)
{
    return AccountFile::path(directory, QStringLiteral("trust"), account);
}

Loaded load(const QString& filePath)
{
    const AccountFile::Loaded file = AccountFile::load(filePath, kMaxStoreBytes);
    // A file that was not read keeps the state the layer gave it and comes with an empty store.
    if (file.state != AccountFile::State::Read)
        return {file.state, {}};
    TrustStore::Parsed parsed = TrustStore::fromJson(file.bytes);
    return {parsed.damaged ? AccountFile::State::Damaged : AccountFile::State::Read, std::move(parsed.store)};
}

bool save(const QString& filePath, const QString& account, const TrustStore& store)
{
    return AccountFile::save(filePath, store.toJson(account));
}

} // namespace TrustFile
