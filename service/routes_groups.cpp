// Groups ("servers" in the client) and their icons.
#include "service/httpsupport.h"
#include "service/rules.h"
#include "service/service.h"
#include "service/tokens.h"

#include <QJsonArray>

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

// A group without an icon gets an empty address instead of a link that would only answer 404. The
// address is built from the group id, so the stored file name stays out of it.
QString iconUrl(const GroupRecord& group)
{
    return group.iconFile.isEmpty() ? QString() : QStringLiteral("/api/groups/%1/icon").arg(group.groupId);
}

// Creating, listing and reading a group share this shape, so a member added here appears in all
// three answers. The single read adds "members" on top.
QJsonObject groupJson(const GroupRecord& group)
{
    return QJsonObject{{QStringLiteral("groupId"), group.groupId},
                       {QStringLiteral("name"), group.name},
                       {QStringLiteral("description"), group.description},
                       {QStringLiteral("iconUrl"), iconUrl(group)},
                       {QStringLiteral("owner"), group.owner},
                       {QStringLiteral("createdAt"), group.createdAt}};
}

// Reads the first capture, which Service::admit fills while matching the route's pattern. Call it
// only from routes whose pattern captures the id; a literal route such as "/api/groups" has none.
QString pathGroupId(const Request& req) { return QString::fromStdString(req.matches[1].str()); }

} // namespace

void Service::registerGroupRoutes()
{
    postJson("/api/groups", [this](const Request&, Response& res, const SessionUser& session, const QJsonObject& body) {
        const QJsonValue name = body.value(QStringLiteral("name"));
        const QJsonValue description = body.value(QStringLiteral("description"));
        // A description that is missing or null is accepted; toString() then gives an empty
        // string, which passes the length check below.
        if (!name.isString() || !(description.isString() || description.isUndefined() || description.isNull()))
            return http::sendError(res, http::kBadRequest, QStringLiteral("name and description must be strings."));
        GroupRecord group;
        group.name = name.toString().trimmed();
        group.description = description.toString().trimmed();
        // The length is taken after trimming, so a name of blanks is refused as empty. It counts
        // code points: 32 emoji of two UTF-16 units each have a size() of 64 and still pass.
        if (group.name.isEmpty() || characterCount(group.name) > kGroupNameMaxLength)
            return http::sendError(res, http::kBadRequest, QStringLiteral("name has 1 to 32 characters."));
        if (characterCount(group.description) > kGroupDescriptionMaxLength)
            return http::sendError(res, http::kBadRequest, QStringLiteral("description has at most 200 characters."));
        group.groupId = QString::fromStdString(randomHexId());
        // The owner is kept as the user name, not the user id, because the icon route compares it
        // with session.username.
        group.owner = session.username;
        group.createdAt = isoTimestampNow();
        if (storage_.createGroup(group, session.userId) != StoreStatus::Ok)
            return http::sendError(res, http::kInternalError, QStringLiteral("The group could not be stored."));
        http::sendJson(res, http::kCreated, groupJson(group));
    });

    getWithSession("/api/groups", [this](const Request&, Response& res, const SessionUser& session) {
        const auto groups = storage_.groupsOf(session.userId);
        // No value means the read failed; a user without groups gets an empty list and so an
        // answer of [] with 200.
        if (!groups)
            return http::sendError(res, http::kInternalError, QStringLiteral("The groups could not be read."));
        QJsonArray items;
        for (const GroupRecord& group : *groups)
            items.append(groupJson(group));
        http::sendJson(res, http::kOk, items);
    });

    getWithSession(R"(/api/groups/([^/]+))", [this](const Request& req, Response& res, const SessionUser& session) {
        const auto group = storage_.groupForMember(pathGroupId(req), session.userId);
        // Every reason for an empty lookup gets the same 404. Service::handle turns it into 503
        // when the database turns out to be unreachable.
        if (!group)
            return http::sendError(res, http::kNotFound, QStringLiteral("No such group."));
        QJsonObject object = groupJson(*group);
        // Without a member list the group still goes out with 200, just lacking the "members" key.
        if (const auto members = storage_.groupMembers(group->groupId))
            object.insert(QStringLiteral("members"), QJsonArray::fromStringList(*members));
        http::sendJson(res, http::kOk, object);
    });

    postUpload(
        R"(/api/groups/([^/]+)/icon)", "icon", kGroupIconLimit,
        [this](const Request& req, Response& res, const SessionUser& session, const QByteArray& image) {
            const auto group = storage_.groupForMember(pathGroupId(req), session.userId);
            if (!group)
                return http::sendError(res, http::kNotFound, QStringLiteral("No such group."));
            // This comes before storePicture, so a caller who may not change the icon leaves no
            // file behind.
            if (group->owner != session.username)
                return http::sendError(res, http::kForbidden, QStringLiteral("Only the owner can change the icon."));
            QString name;
            // storePicture has already written the error answer into res, so there is nothing left
            // to do but return.
            if (!storePicture(res, image, &name))
                return;
            QString replaced;
            const StoredFile file{name, QString::fromLatin1(mimeType(sniffImage(image)))};
            // The new file is on disk before the record names it, and the old one goes only after
            // the record has moved on. In that order the record does not point at a file that was
            // already removed. If the update fails, the new file is taken back, since no record
            // would lead to it.
            if (storage_.setGroupIcon(group->groupId, file, &replaced) != StoreStatus::Ok) {
                files_.remove(name);
                return http::sendError(res, http::kInternalError, QStringLiteral("The icon could not be stored."));
            }
            // Empty when the group had no icon before.
            if (!replaced.isEmpty())
                files_.remove(replaced);
            // The address is built directly because group was read before the change: for a first
            // icon its iconFile is still empty, and iconUrl(*group) would give an empty string.
            http::sendJson(
                res, http::kOk,
                QJsonObject{{QStringLiteral("iconUrl"), QStringLiteral("/api/groups/%1/icon").arg(group->groupId)}});
        });

    getWithSession(R"(/api/groups/([^/]+)/icon)",
                   [this](const Request& req, Response& res, const SessionUser& session) {
                       const auto group = storage_.groupForMember(pathGroupId(req), session.userId);
                       if (!group)
                           return http::sendError(res, http::kNotFound, QStringLiteral("No such group."));
                       // serveFile looks a picture up by name, so a group without one is answered
                       // here first.
                       if (group->iconFile.isEmpty())
                           return http::sendError(res, http::kNotFound, QStringLiteral("No icon."));
                       serveFile(req, res, group->iconFile);
                   });
}

} // namespace kestrune::service
