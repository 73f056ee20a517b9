// Server (group) calls. Unlike the other JSON calls they have their own reply
// handling: every failure is serversFailed with the toolkit's text.
#include "apiclient.h"

#include "requestencoding.h"

#include <QNetworkReply>

using RequestEncoding::jsonBody;
using RequestEncoding::pathSegment;

namespace {
const QString kGroupsPath = QStringLiteral("/api/groups");
} // namespace

void ApiClient::fetchServers()
{
    handleServerReply(network->get(buildRequest(kGroupsPath)),
                      [this](const QJsonDocument& document) { emit serversLoaded(document.array()); });
}

void ApiClient::fetchServer(const QString& groupId)
{
    handleServerReply(network->get(buildRequest(kGroupsPath + QLatin1Char('/') + pathSegment(groupId))),
                      [this](const QJsonDocument& document) { emit serverLoaded(document.object()); });
}

void ApiClient::createServer(const QString& name, const QString& description)
{
    const QByteArray body = jsonBody({{QStringLiteral("name"), name}, {QStringLiteral("description"), description}});
    handleServerReply(network->post(buildRequest(kGroupsPath), body),
                      [this](const QJsonDocument& document) { emit serverCreated(document.object()); });
}

void ApiClient::uploadServerIcon(const QString& groupId, const QString& filePath)
{
    const QString path = kGroupsPath + QLatin1Char('/') + pathSegment(groupId) + QStringLiteral("/icon");
    QNetworkReply* reply = postImage(path, QStringLiteral("icon"), filePath);
    if (!reply)
        return; // an icon that cannot be opened is dropped silently
    collectReply(reply, kReplyLimit, [this, groupId](const ReplyOutcome& outcome) {
        if (outcome.failed)
            return; // a failed icon upload is silent
        const QJsonDocument document = QJsonDocument::fromJson(outcome.body);
        emit serverIconUploaded(groupId, document.object().value(QLatin1String("iconUrl")).toString());
    });
}
