// The signed-in user, profile text, user search and profile pictures.
#include "service/httpsupport.h"
#include "service/rules.h"
#include "service/service.h"

#include <QJsonArray>

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

// Callers check first that the user has a picture. The name goes in unescaped, which works because
// the characters isValidUsername accepts need no percent-encoding in a path.
QString avatarUrl(const QString& username) { return QStringLiteral("/api/users/%1/avatar").arg(username); }

} // namespace

void Service::registerProfileRoutes()
{
    getWithSession("/api/me", [this](const Request&, Response& res, const SessionUser& session) {
        const auto user = storage_.findUser(session.username);
        // A session whose user can no longer be found is treated like no session at all. The 401
        // also lets Service::handle answer 503 instead when the read failed because the database
        // is away.
        if (!user)
            return http::sendError(res, http::kUnauthorized, http::defaultErrorMessage(http::kUnauthorized));
        http::sendJson(res, http::kOk,
                       QJsonObject{{QStringLiteral("username"), user->username},
                                   {QStringLiteral("bio"), user->bio},
                                   {QStringLiteral("avatarUrl"),
                                    user->avatarFile.isEmpty() ? QString() : avatarUrl(user->username)}});
    });

    postJson("/api/profile/update", [this](const Request&, Response& res, const SessionUser& session,
                                           const QJsonObject& body) {
        const QJsonValue bio = body.value(QStringLiteral("bio"));
        // A missing bio is refused too, so a request without it cannot wipe the stored text. An
        // empty string is valid and clears it.
        if (!bio.isString())
            return http::sendError(res, http::kBadRequest, QStringLiteral("bio must be a string."));
        // The text is measured and stored as sent, without trimming, so blanks at either end count
        // towards the 500.
        if (characterCount(bio.toString()) > kBioMaxLength)
            return http::sendError(res, http::kBadRequest, QStringLiteral("bio has at most 500 characters."));
        if (storage_.updateBio(session.userId, bio.toString()) != StoreStatus::Ok)
            return http::sendError(res, http::kInternalError, QStringLiteral("The profile could not be stored."));
        http::sendJson(
            res, http::kOk,
            QJsonObject{{QStringLiteral("username"), session.username}, {QStringLiteral("bio"), bio.toString()}});
    });

    getWithSession("/api/users/search", [this](const Request& req, Response& res, const SessionUser&) {
        // Brought to the same trimmed, lower-case form as stored user names, so "  Ann" searches
        // for "ann".
        const QString query = QString::fromStdString(req.get_param_value("q")).trimmed().toLower();
        QJsonArray users;
        // An empty text is part of every name; answering [] here keeps a blank search box from
        // listing users.
        if (query.isEmpty())
            return http::sendJson(res, http::kOk, users);
        const auto names = storage_.searchUsers(query, kSearchResultLimit);
        if (!names)
            return http::sendError(res, http::kInternalError, QStringLiteral("The search failed."));
        // Each hit is an object with the name alone; bio and picture are left out.
        for (const QString& name : *names)
            users.append(QJsonObject{{QStringLiteral("username"), name}});
        http::sendJson(res, http::kOk, users);
    });

    // Follows the same order as the group icon: write the file, point the record at it, then
    // remove the file it replaced. No ownership check is needed because the record is chosen by
    // the session's own user id.
    postUpload(
        "/api/profile/avatar/upload", "avatar", kAvatarLimit,
        [this](const Request&, Response& res, const SessionUser& session, const QByteArray& image) {
            QString name;
            if (!storePicture(res, image, &name))
                return;
            QString replaced;
            const StoredFile file{name, QString::fromLatin1(mimeType(sniffImage(image)))};
            if (storage_.setAvatar(session.userId, file, &replaced) != StoreStatus::Ok) {
                // The record still names the previous picture, so only the new file is dropped.
                files_.remove(name);
                return http::sendError(res, http::kInternalError, QStringLiteral("The picture could not be stored."));
            }
            if (!replaced.isEmpty())
                files_.remove(replaced);
            // The address is the same for each picture of a user; serveFile's ETag is what tells a
            // client that the picture behind it has changed.
            http::sendJson(res, http::kOk, QJsonObject{{QStringLiteral("avatarUrl"), avatarUrl(session.username)}});
        });

    // A session is required, but whose it is does not matter: one signed-in user may fetch the
    // picture of another. The name is normalised first, so "/api/users/Ann/avatar" finds "ann".
    getWithSession(R"(/api/users/([^/]+)/avatar)", [this](const Request& req, Response& res, const SessionUser&) {
        const auto user = storage_.findUser(normalizeUsername(QString::fromStdString(req.matches[1].str())));
        if (!user)
            return http::sendError(res, http::kNotFound, QStringLiteral("No such user."));
        if (user->avatarFile.isEmpty())
            return http::sendError(res, http::kNotFound, QStringLiteral("No picture."));
        serveFile(req, res, user->avatarFile);
    });
}

} // namespace kestrune::service
