// Account and profile calls: sign-in, registration, sign-out, the signed-in
// user, user search, the profile text and the profile picture.
#include "apiclient.h"

#include "requestencoding.h"

#include <QNetworkReply>

using RequestEncoding::jsonBody;

void ApiClient::login(const QString& username, const QString& password, bool rememberMe)
{
    const QByteArray body = jsonBody({{QStringLiteral("username"), username},
                                      {QStringLiteral("password"), password},
                                      {QStringLiteral("rememberMe"), rememberMe}});
    // The service answers with its session cookie, which the jar keeps; the body is not read.
    const QString signedIn = username.trimmed().toLower();
    postJson(
        QStringLiteral("/api/auth/login"), body,
        [this, signedIn](const QJsonDocument&, int) { emit loginSucceeded(signedIn); },
        [this](const QString& message, int) { emit loginFailed(message); });
}

void ApiClient::registerAccount(const QString& username, const QString& password)
{
    const QByteArray body = jsonBody({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    // Registration does not sign in; the name goes back exactly as typed.
    postJson(
        QStringLiteral("/api/auth/register"), body,
        [this, username](const QJsonDocument&, int) { emit registerSucceeded(username); },
        [this](const QString& message, int) { emit registerFailed(message); });
}

void ApiClient::logout()
{
    postJson(
        QStringLiteral("/api/auth/logout"), QByteArray(), [](const QJsonDocument&, int) {}, [](const QString&, int) {});
}

void ApiClient::fetchMe()
{
    getJson(
        QStringLiteral("/api/me"),
        [this](const QJsonDocument& document, int) {
            // Anything but an object (array, not JSON, empty) is not a user: nothing is reported.
            if (document.isObject())
                emit meLoaded(document.object());
        },
        [this](const QString& message, int) { emit meFailed(message); });
}

void ApiClient::searchUsers(const QString& query)
{
    getJson(
        RequestEncoding::searchPath(query),
        [this](const QJsonDocument& document, int) { emit searchLoaded(document.array()); },
        [this](const QString& message, int) { emit searchFailed(message); });
}

void ApiClient::updateProfile(const QString& displayName, const QString& bio, DoneHandler done)
{
    // The service keeps the profile text only; the display name has no member of its own.
    Q_UNUSED(displayName);
    QNetworkReply* reply =
        network.post(buildRequest(QStringLiteral("/api/profile/update")), jsonBody({{QStringLiteral("bio"), bio}}));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)]() {
        const bool ok = reply->error() == QNetworkReply::NoError;
        const QString error = ok ? QString() : reply->errorString();
        reply->deleteLater();
        if (done)
            done(ok, error);
    });
}

void ApiClient::uploadAvatar(const QString& filePath)
{
    QNetworkReply* reply = postImage(QStringLiteral("/api/profile/avatar/upload"), QStringLiteral("avatar"), filePath);
    if (!reply) {
        emit avatarUploaded(false, filePath);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, filePath]() {
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        emit avatarUploaded(ok, filePath);
    });
}
