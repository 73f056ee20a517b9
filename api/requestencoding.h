#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// Pure helpers that turn call arguments into the pieces of a service request.
namespace RequestEncoding {

using Member = QPair<QString, QJsonValue>;

// A JSON object in the toolkit's indented form, UTF-8, with its members in the
// given order (QJsonObject itself would sort them by name).
QByteArray jsonBody(const QList<Member>& members);

// One path segment: every character outside the unreserved set is
// percent-encoded, so a '/', '?', '#', '%' or space stays part of the segment.
QString pathSegment(const QString& text);

// "/api/users/search?q=..." with `query` as the one value of q. The value is
// fully percent-encoded first: QUrlQuery alone leaves '+' as is (read as a space
// by form decoders) and takes "%26" typed by the user for an encoded '&'.
QString searchPath(const QString& query);

// The part of the file name after its last dot, lower-cased ("" without a dot).
QString lowerCaseExtension(const QString& filePath);

} // namespace RequestEncoding
