/*
 * Turns call arguments into request text: bodies with a fixed member order, and paths whose typed
 * parts are percent-encoded before they are joined in. No call leaves state behind for the next.
 */
#include "api/requestencoding.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace RequestEncoding {

QByteArray jsonBody(const QList<Member>& members)
{
    // Each member is serialised alone as "{\n    "key": value\n}\n"; the inner
    // line(s) already carry the indentation of a top-level member, nested
    // arrays and objects included.
    static const QByteArray opening = "{\n";
    static const QByteArray closing = "\n}\n";
    QByteArrayList lines;
    lines.reserve(members.size());
    for (const Member& member : members) {
        QJsonObject single;
        single.insert(member.first, member.second);
        const QByteArray text = QJsonDocument(single).toJson(QJsonDocument::Indented);
        // For a member a with value 1 the text is 15 bytes; dropping 2 in front and 3 behind keeps
        // the 10 bytes of its line.
        lines.append(text.mid(opening.size(), text.size() - opening.size() - closing.size()));
    }
    // Joining no lines would leave a blank line between the braces, so the toolkit writes the
    // empty object.
    if (lines.isEmpty())
        return QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented);
    return opening + lines.join(",\n") + closing;
}

QString pathSegment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString searchPath(const QString& query)
{
    QUrl url(QStringLiteral("/api/users/search"));
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    url.setQuery(items);
    return url.toString(QUrl::FullyEncoded);
}

QString lowerCaseExtension(const QString& filePath) { return QFileInfo(filePath).suffix().toLower(); }

} // namespace RequestEncoding
