#include "chat/unreadfile.h"

#include "base/plainfile.h"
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
    return PlainFile::accountStorePath(directory, QStringLiteral("unread"), account);
}

Loaded load(const QString& filePath)
{
    Loaded loaded;
    const PlainFile::Contents contents = PlainFile::readStore(filePath, kMaxFileBytes);
    switch (contents.outcome) {
    case PlainFile::Contents::Outcome::Missing:
        return loaded;
    case PlainFile::Contents::Outcome::Refused:
        loaded.state = State::Refused;
        return loaded;
    case PlainFile::Contents::Outcome::Unreadable:
        loaded.state = State::Damaged;
        return loaded;
    case PlainFile::Contents::Outcome::Read:
        break;
    }
    // A file that is not a JSON object at all is damaged; entries that do not
    // read are left out by the counts themselves.
    if (!QJsonDocument::fromJson(contents.bytes).isObject()) {
        loaded.state = State::Damaged;
        return loaded;
    }
    loaded.counts = UnreadCounts::fromJson(contents.bytes);
    loaded.state = State::Read;
    return loaded;
}

bool save(const QString& filePath, const UnreadCounts& counts) { return PlainFile::replace(filePath, counts.toJson()); }

} // namespace UnreadFile
