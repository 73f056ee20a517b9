/*
 * Builds Server values from a list reply and answers questions about them, keeping no state
 * between calls. serverList drops entries without a groupId, so title has something to fall back
 * on for a server that came from it. createRequest goes the other way, from typed fields to what
 * is sent.
 */
#include "chat/servercore.h"

#include "chat/bidisafe.h"

#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace ServerCore {

namespace {
// Without the half of a character that a length limit may have left at the end.
QString withoutBrokenEnd(QString text)
{
    // A cut through a surrogate pair leaves its high half last, so checking one QChar is enough.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}
} // namespace

QList<Server> serverList(const QJsonArray& servers)
{
    QList<Server> list;
    for (const QJsonValue& value : servers) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        Server server{object.value(QLatin1String("groupId")).toString(), object.value(QLatin1String("name")).toString(),
                      object.value(QLatin1String("owner")).toString(),
                      object.value(QLatin1String("iconUrl")).toString()};
        if (!server.groupId.isEmpty())
            list.append(std::move(server));
    }
    return list;
}

std::optional<Server> find(const QList<Server>& servers, const QString& groupId)
{
    for (const Server& server : servers) {
        if (server.groupId == groupId)
            return server;
    }
    return std::nullopt;
}

QString initial(const QString& name)
{
    const QString text = name.trimmed();
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    // toNextBoundary gives -1 when it finds no boundary; the whole text then stands in.
    // Upper-casing can lengthen the result: "ß" becomes "SS".
    return text.left(end > 0 ? end : text.size()).toUpper();
}

QString title(const Server& server) { return BidiSafe::shown(server.name.isEmpty() ? server.groupId : server.name); }

bool ownedBy(const Server& server, const QString& username)
{
    // Two empty names would compare equal, so both are ruled out first.
    return !server.owner.isEmpty() && !username.isEmpty() && server.owner.compare(username, Qt::CaseInsensitive) == 0;
}

std::optional<CreateRequest> createRequest(const QString& name, const QString& description)
{
    // Trimmed again because dropping a half character can expose the space before it.
    const QString trimmedName = withoutBrokenEnd(name.trimmed()).trimmed();
    if (trimmedName.isEmpty())
        return std::nullopt;
    return CreateRequest{trimmedName, withoutBrokenEnd(description.trimmed()).trimmed()};
}

} // namespace ServerCore
