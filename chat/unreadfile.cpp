#include "chat/unreadfile.h"

#include "crypto/chatcrypto.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace UnreadFile {

namespace {
// Far above what the markers of many conversations take; a bigger file is not read.
constexpr qint64 kMaxFileBytes = 8LL * 1024 * 1024;
} // namespace

QString defaultDirectory(QString* error) { return ChatCrypto::appDataDirectory(error); }

QString path(const QString& directory, const QString& account)
{
    return AccountFile::path(directory, QStringLiteral("unread"), account);
}

Loaded load(const QString& filePath)
{
    const AccountFile::Loaded file = AccountFile::load(filePath, kMaxFileBytes);
    if (file.state != AccountFile::State::Read)
        return {file.state, {}};
    // A file that is not a JSON object at all is damaged; entries that do not
    // read are left out by the counts themselves.
    if (!QJsonDocument::fromJson(file.bytes).isObject())
        return {AccountFile::State::Damaged, {}};
    return {AccountFile::State::Read, UnreadCounts::fromJson(file.bytes)};
}

bool save(const QString& filePath, const UnreadCounts& counts) { return AccountFile::save(filePath, counts.toJson()); }

} // namespace UnreadFile
