// Account and profile calls: sign-in, registration, sign-out, the signed-in
// user, user search, the profile text and the profile picture.
#include "api/apiclient.h"

#include "api/requestencoding.h"

#include <QNetworkReply>
#include <QUrl>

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
        [this, signedIn](const QJsonDocument&, int) {
            validated_.clear();
            emit loginSucceeded(signedIn);
        },
        [this](const QString& message, int status) { emit loginFailed(message, status); });
}

void ApiClient::registerAccount(const QString& username, const QString& password)
{
    const QByteArray body = jsonBody({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    // Registration does not sign in; the name goes back exactly as typed.
    postJson(
        QStringLiteral("/api/auth/register"), body,
        [this, username](const QJsonDocument&, int) { emit registerSucceeded(username); },
        [this](const QString& message, int status) { emit registerFailed(message, status); });
}

void ApiClient::fetchMe()
{
    getJson(
        QStringLiteral("/api/me"),
        [this](const QJsonDocument& document, int) {
            // Anything but an object (array, not JSON, empty) is not a user; the sign-in
            // waiting on it must end all the same.
            if (document.isObject())
                emit meLoaded(document.object());
            else
                emit meFailed(refusalTexts_.unreadable);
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

void ApiClient::updateProfile(const QString& displayName, const QString& bio, const DoneHandler& done)
{
    // The service keeps the profile text only; the display name has no member of its own.
    Q_UNUSED(displayName);
    // A refusal carries the service's own reason ("bio has at most 500 characters."),
    // which the page shows; without one, the transport's text.
    postJson(
        QStringLiteral("/api/profile/update"), jsonBody({{QStringLiteral("bio"), bio}}),
        [done](const QJsonDocument&, int) {
            if (done)
                done(true, QString());
        },
        [done](const QString& message, int) {
            if (done)
                done(false, message);
        });
}

void ApiClient::uploadAvatar(const QString& filePath)
{
    QNetworkReply* reply = postImage(QStringLiteral("/api/profile/avatar/upload"), QStringLiteral("avatar"), filePath);
    if (!reply) {
        emit avatarUploaded(false, filePath);
        return;
    }
    collectReply(reply, kReplyLimit, [this, filePath](const ReplyOutcome& outcome) {
        emit avatarUploaded(!outcome.failed, filePath);
        if (outcome.failed) {
            const QJsonDocument document = QJsonDocument::fromJson(outcome.body);
            emit avatarUploadFailed(!outcome.refused && document.isObject() ? extractErrorMessage(document)
                                                                            : outcome.errorText);
        }
    });
}

void ApiClient::fetchAvatar(const QString& username, const QByteArray& validator)
{
    constexpr int kNotModified = 304;
    const QString path =
        QStringLiteral("/api/users/%1/avatar").arg(QString::fromLatin1(QUrl::toPercentEncoding(username)));
    QNetworkRequest request = buildRequest(path);
    if (!validator.isEmpty())
        request.setRawHeader("If-None-Match", validator);
    collectReply(
        network_->get(request), kAvatarReplyLimit,
        [this, username](const ReplyOutcome& outcome) {
            if (outcome.failed)
                emit avatarLoadFailed(username, outcome.status);
            else if (outcome.status == kNotModified)
                emit avatarUnchanged(username);
            else
                emit avatarLoaded(username, outcome.body, outcome.etag);
        },
        !validator.isEmpty());
}
