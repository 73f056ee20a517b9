// Server (group) calls. Unlike the other JSON calls they have their own reply
// handling: a failed list or load is serversFailed with the toolkit's text; a
// refused create or icon upload reports what the service said, since the user
// has to learn why (a name too long, an icon of someone else's server).
#include "api/apiclient.h"

#include "api/requestencoding.h"

#include <QNetworkReply>

using RequestEncoding::jsonBody;
using RequestEncoding::pathSegment;

namespace {
const QString kGroupsPath = QStringLiteral("/api/groups");

QString iconPath(const QString& groupId)
{
    return kGroupsPath + QLatin1Char('/') + pathSegment(groupId) + QStringLiteral("/icon");
}

// The service's "message" or "error" when the body carries a non-empty one as
// text, else the toolkit's (or the client's own) failure text.
QString refusalText(const QByteArray& body, bool refusedByClient, const QString& errorText)
{
    if (refusedByClient)
        return errorText;
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    for (const char* member : {"message", "error"}) {
        const QString text = object.value(QLatin1String(member)).toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return errorText;
}
} // namespace

void ApiClient::fetchServers()
{
    handleServerReply(network_->get(buildRequest(kGroupsPath)),
                      [this](const QJsonDocument& document) { emit serversLoaded(document.array()); });
}

void ApiClient::fetchServer(const QString& groupId)
{
    handleServerReply(network_->get(buildRequest(kGroupsPath + QLatin1Char('/') + pathSegment(groupId))),
                      [this](const QJsonDocument& document) { emit serverLoaded(document.object()); });
}

void ApiClient::createServer(const QString& name, const QString& description)
{
    const QByteArray body = jsonBody({{QStringLiteral("name"), name}, {QStringLiteral("description"), description}});
    collectReply(network_->post(buildRequest(kGroupsPath), body), kReplyLimit, [this](const ReplyOutcome& outcome) {
        if (outcome.failed) {
            emit serverCreateFailed(refusalText(outcome.body, outcome.refused, outcome.errorText));
            return;
        }
        emit serverCreated(QJsonDocument::fromJson(outcome.body).object());
    });
}

void ApiClient::uploadServerIcon(const QString& groupId, const QString& filePath)
{
    QNetworkReply* reply = postImage(iconPath(groupId), QStringLiteral("icon"), filePath);
    if (!reply)
        return; // the window reads the file before it asks; one gone since is dropped
    collectReply(reply, kReplyLimit, [this, groupId](const ReplyOutcome& outcome) {
        if (outcome.failed) {
            emit serverIconUploadFailed(groupId, refusalText(outcome.body, outcome.refused, outcome.errorText));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(outcome.body);
        emit serverIconUploaded(groupId, document.object().value(QLatin1String("iconUrl")).toString());
    });
}

void ApiClient::fetchServerIcon(const QString& groupId)
{
    // Always the service's own address for the group: an "iconUrl" of the list
    // only says that there is an icon, it is never followed elsewhere.
    collectReply(network_->get(buildRequest(iconPath(groupId))), kServerIconLimit,
                 [this, groupId](const ReplyOutcome& outcome) {
                     if (outcome.failed)
                         emit serverIconFailed(groupId, outcome.errorText);
                     else
                         emit serverIconLoaded(groupId, outcome.body);
                 });
}
