#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkCookieJar;
class QNetworkReply;

// The client's only gateway to the Kestrune service. Every operation returns at
// once and reports later through exactly one of its signals (or callback).
class ApiClient : public QObject
{
    Q_OBJECT

public:
    using SuccessHandler = std::function<void(const QJsonDocument& document, int status)>;
    using FailureHandler = std::function<void(const QString& message, int status)>;
    using DoneHandler = std::function<void(bool ok, const QString& error)>;

    // A silent service must not leave a call hanging for good.
    static constexpr int kJsonTransferTimeoutMs = 30000;
    static constexpr int kUploadTransferTimeoutMs = 120000;

    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

    QString deviceId() const;
    QString deviceName() const;

    // The origin requests go to (the service URL setting in force at construction).
    QString baseUrl() const;

    // Tests shorten the transfer timeouts; the defaults are the constants above.
    void setTransferTimeouts(int jsonMs, int uploadMs);

    // Account and profile.
    void login(const QString& username, const QString& password, bool rememberMe);
    void registerAccount(const QString& username, const QString& password);
    void logout();
    void fetchMe();
    void searchUsers(const QString& query);
    void updateProfile(const QString& displayName, const QString& bio, DoneHandler done);
    void uploadAvatar(const QString& filePath);

    // Chat and keys.
    void fetchConversations();
    void fetchHistory(const QString& peer);
    void registerDeviceKey(const QString& publicKey);
    void fetchMyDeviceKeys();
    void fetchUserPublicKeys(const QString& username);
    void sendMessage(const QString& to, const QString& text, const QString& iv, const QString& encryptedKey,
                     const QString& senderEncryptedKey, const QJsonArray& recipientKeys, const QJsonArray& senderKeys);
    void sendMessage(const QString& to, const QString& text);

    // Servers (groups).
    void fetchServers();
    void fetchServer(const QString& groupId);
    void createServer(const QString& name, const QString& description);
    void uploadServerIcon(const QString& groupId, const QString& filePath);

    // Pure helpers, public so that tests can reach them directly.
    static QString extractErrorMessage(const QJsonDocument& document);
    static QJsonArray normalizeKeyList(const QJsonArray& elements);

signals:
    void loginSucceeded(QString username);
    void loginFailed(QString message);
    void registerSucceeded(QString username);
    void registerFailed(QString message);
    void meLoaded(QJsonObject me);
    void meFailed(QString message);
    void searchLoaded(QJsonArray users);
    void searchFailed(QString message);
    void conversationsLoaded(QJsonArray items);
    void conversationsFailed(QString message);
    void historyLoaded(QString peer, QJsonArray items);
    void historyFailed(QString message);
    void deviceKeyRegistered();
    void deviceKeyRegisterFailed(QString message);
    void myDeviceKeysLoaded(QJsonArray keys);
    void myDeviceKeysFailed(QString message);
    void userPublicKeysLoaded(QString username, QJsonArray keys, QString legacyPublicKey);
    void userPublicKeysFailed(QString username, QString message);
    void messageSent();
    void messageSendFailed(QString message);
    void avatarUploaded(bool ok, QString localPath);
    void serversLoaded(QJsonArray servers);
    void serverLoaded(QJsonObject server);
    void serverCreated(QJsonObject server);
    void serverIconUploaded(QString groupId, QString iconUrl);
    void serversFailed(QString error);

private:
    using ServerSuccessHandler = std::function<void(const QJsonDocument& document)>;

    QNetworkRequest buildRequest(const QString& path) const;
    void handleJsonReply(QNetworkReply* reply, SuccessHandler onSuccess, FailureHandler onFailure);
    QString loadOrCreateDeviceId();

    // JSON calls through the common pipeline; `body` is an already serialised JSON object.
    void getJson(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure);
    void postJson(const QString& path, const QByteArray& body, SuccessHandler onSuccess, FailureHandler onFailure);
    // The server calls report every failure as serversFailed with the toolkit's text.
    void handleServerReply(QNetworkReply* reply, ServerSuccessHandler onSuccess);
    // One-part multipart upload of an image file under `fieldName`; nullptr when the file cannot be
    // opened (nothing is sent then).
    QNetworkReply* postImage(const QString& path, const QString& fieldName, const QString& filePath);

    QNetworkAccessManager network;
    QNetworkCookieJar* cookieJar = nullptr;
    QString m_deviceId;
    QString m_deviceName;
    QString m_baseUrl;
    int jsonTimeoutMs = kJsonTransferTimeoutMs;
    int uploadTimeoutMs = kUploadTransferTimeoutMs;
};
