#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// The servers of the rail without widgets: what a list reply holds, how a
// server is named on its button and page, who may change its icon, and what
// the create-server dialog sends.
namespace ServerCore {

// The dialog's field limits; the service refuses longer ones.
inline constexpr int kNameMaxLength = 32;
inline constexpr int kDescriptionMaxLength = 200;

struct Server
{
    QString groupId;
    QString name;
    QString owner;   // the owner's user name; empty when the service did not say
    QString iconUrl; // empty when the server has no icon

    bool operator==(const Server&) const = default;
};

// The servers of a list reply in order: elements that are not objects, or have
// no "groupId", are skipped. Members of the wrong type read as empty.
QList<Server> serverList(const QJsonArray& servers);

// The first server with `groupId`; none when the list does not hold it.
std::optional<Server> find(const QList<Server>& servers, const QString& groupId);

// The letter of a server's button and page badge: the first character of the
// name as a person sees it (a whole emoji, a letter with its accents),
// upper-cased; empty for an empty name.
QString initial(const QString& name);

// The page title: the name, or the identifier when the name is empty.
QString title(const Server& server);

// Whether `username` (as the window records it) owns the server. A server
// whose owner is not known belongs to nobody here.
bool ownedBy(const Server& server, const QString& username);

struct CreateRequest
{
    QString name;
    QString description;
};

// What the create-server dialog sends for the two fields: both trimmed, and a
// field cut at its limit in the middle of a character loses the half. None for
// a name that is blank.
std::optional<CreateRequest> createRequest(const QString& name, const QString& description);

} // namespace ServerCore
