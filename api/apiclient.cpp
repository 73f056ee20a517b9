#include "apiclient.h"

#include "serviceurl.h"

#include <QNetworkCookieJar>

// Placeholder bodies; the calls are filled in with the service client work.
ApiClient::ApiClient(QObject* parent)
    : QObject(parent)
{
    m_deviceName = QStringLiteral("Kestrune Desktop");
    cookieJar = new QNetworkCookieJar(this);
    network.setCookieJar(cookieJar);
    cookieJar->setParent(this);
    m_baseUrl = ServiceUrl::origin();
    m_deviceId = loadOrCreateDeviceId();
}

ApiClient::~ApiClient() = default;

QString ApiClient::deviceId() const { return m_deviceId; }
QString ApiClient::deviceName() const { return m_deviceName; }
QString ApiClient::baseUrl() const { return m_baseUrl; }

void ApiClient::setTransferTimeouts(int jsonMs, int uploadMs)
{
    jsonTimeoutMs = jsonMs;
    uploadTimeoutMs = uploadMs;
}

void ApiClient::login(const QString&, const QString&, bool) {}
void ApiClient::registerAccount(const QString&, const QString&) {}
void ApiClient::logout() {}
void ApiClient::fetchMe() {}
void ApiClient::searchUsers(const QString&) {}
void ApiClient::updateProfile(const QString&, const QString&, DoneHandler) {}
void ApiClient::uploadAvatar(const QString&) {}
void ApiClient::fetchConversations() {}
void ApiClient::fetchHistory(const QString&) {}
void ApiClient::registerDeviceKey(const QString&) {}
void ApiClient::fetchMyDeviceKeys() {}
void ApiClient::fetchUserPublicKeys(const QString&) {}
void ApiClient::sendMessage(const QString&, const QString&, const QString&, const QString&, const QString&,
                            const QJsonArray&, const QJsonArray&)
{
}
void ApiClient::sendMessage(const QString&, const QString&) {}
void ApiClient::fetchServers() {}
void ApiClient::fetchServer(const QString&) {}
void ApiClient::createServer(const QString&, const QString&) {}
void ApiClient::uploadServerIcon(const QString&, const QString&) {}

QString ApiClient::extractErrorMessage(const QJsonDocument&) { return {}; }
QJsonArray ApiClient::normalizeKeyList(const QJsonArray& elements) { return elements; }
QNetworkRequest ApiClient::buildRequest(const QString&) const { return {}; }
void ApiClient::handleJsonReply(QNetworkReply*, SuccessHandler, FailureHandler) {}
QString ApiClient::loadOrCreateDeviceId() { return {}; }
