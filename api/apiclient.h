#pragma once

#include "api/failure.h"
#include "api/historyquery.h"

#include <QCache>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QThreadPool>

#include <functional>

class QNetworkReply;
class SessionCookieJar;

// The client's only gateway to the Kestrune service. Every operation returns at
// once and reports later through exactly one of its signals (or callback). A
// call made for one caller (the keys of a seal, the post of a message, the
// removal of a device) answers that caller alone, through the handlers it
// gives: they run only while the caller's context object lives and never for
// a call made before a sign-out. The broadcast signals are for what several
// parts follow (the polls).
class ApiClient : public QObject
{
    Q_OBJECT

public:
    using SuccessHandler = std::function<void(const QJsonDocument& document, int status)>;
    using FailureHandler = std::function<void(const QString& message, int status)>;
    using DoneHandler = std::function<void(bool ok, const QString& error)>;
    using FailedHandler = std::function<void(const Failure& failure)>;

    // The answer to a key list asked for by one caller.
    struct KeysAnswer
    {
        std::function<void(const QJsonArray& keys, const QString& legacyPublicKey)> loaded;
        FailedHandler failed;
    };
    // The answer to a post of a sealed message.
    struct PostAnswer
    {
        // The service has it: its answer (the stored id and time).
        std::function<void(const QJsonObject& stored)> posted;
        // A 409 that gives the device lists of now: the envelope missed a device
        // (or named one that is gone) and goes again sealed for these lists.
        std::function<void(const QJsonArray& recipientDevices, const QJsonArray& senderDevices)> devicesChanged;
        // Anything else, the Retry-After header included.
        FailedHandler failed;
    };
    // The answer to a removal of one of the account's devices.
    struct RemovalAnswer
    {
        std::function<void()> removed;
        FailedHandler failed;
    };

    // A silent service must not leave a call hanging for good.
    static constexpr int kJsonTransferTimeoutMs = 30000;
    static constexpr int kUploadTransferTimeoutMs = 120000;
    // The most a reply body may hold before the call fails: a history can be long,
    // nothing else the service sends comes near a megabyte. A compressed answer
    // counts by its inflated size.
    static constexpr qint64 kHistoryReplyLimit = qint64(16) * 1024 * 1024;
    static constexpr qint64 kReplyLimit = qint64(1) * 1024 * 1024;
    // The messages after an unread marker are asked this many at a time.
    static constexpr int kNewMessagesPage = 50;
    // A profile picture is stored only up to this size.
    static constexpr qint64 kAvatarReplyLimit = qint64(5) * 1024 * 1024;
    // How many answers (the conversation list, a history per peer) are kept
    // with their validator for asking "changed since?"; the oldest goes first.
    static constexpr int kValidatedPaths = 16;
    // A polled answer this large (a whole long history) is parsed on a thread
    // of its own, so that the window goes on meanwhile; one at a time, in the
    // order they came.
    static constexpr qint64 kParsedAsideBytes = qint64(256) * 1024;
    // The largest server icon the service takes, and so the most an icon reply may hold.
    static constexpr qint64 kServerIconLimit = qint64(2) * 1024 * 1024;

    // The failure texts of the client's own refusals, in the window's language;
    // the window sets them (English until then). `redirect` holds %1 for the status.
    struct RefusalTexts
    {
        QString redirect = QStringLiteral("The service answered with a redirect (HTTP %1); it is not followed.");
        QString tooLarge = QStringLiteral("The service's answer is too large.");
        QString unreadable = QStringLiteral("The service's answer could not be read.");
        // %1 is the toolkit's own reason.
        QString tlsRefused = QStringLiteral("No secure connection to the service: it must offer TLS 1.3 with a "
                                            "trusted certificate (%1).");
    };

    explicit ApiClient(QObject* parent = nullptr);
    // Sends everything through `network` (kept by the caller, outliving the client);
    // for fuzzing and tests that answer without a server.
    explicit ApiClient(QNetworkAccessManager* network, QObject* parent = nullptr);
    ~ApiClient() override;

    // True while an answer parsed aside has not been reported yet: its signal
    // is still to come although no request is open any more.
    bool parsingAnswers() const { return answersParsedAside_ > 0; }

    // The device requests speak for: the signed-in account's on this
    // installation (setDeviceId), else the installation's first one.
    QString deviceId() const;
    void setDeviceId(const QString& deviceId);
    // The installation's own identifier (device_id.txt), whoever signs in.
    const QString& installationId() const { return installationId_; }
    QString deviceName() const;

    // The origin requests go to: the service URL setting in force at
    // construction, until setBaseUrl chooses another.
    QString baseUrl() const;
    // Sends every later request to `origin` (checked by the caller); what was
    // learnt of the previous service's answers is forgotten.
    void setBaseUrl(const QString& origin);

    // What the client has learnt of the connection from the service's last answer.
    struct ConnectionFacts
    {
        bool answered = false;  // an answer has come from this origin
        bool encrypted = false; // over TLS (1.3: nothing older is accepted)
        bool http2 = false;
        QString serverHeader; // the Server header as sent; empty when the service does not say
        // The last own-device list said "removable": the service removes device keys.
        bool removesDevices = false;
        // It said "removesItself": a device may remove itself as it signs out.
        bool removesItself = false;
    };
    ConnectionFacts connectionFacts() const { return facts_; }

    // Tests shorten the transfer timeouts; the defaults are the constants above.
    void setTransferTimeouts(int jsonMs, int uploadMs);
    void setRefusalTexts(const RefusalTexts& texts);

    // Every https connection requires TLS 1.3 or later; an older server is refused.
    static QSslConfiguration secureConfiguration();
    // Tests only: trusts `certificate` (a throwaway self-signed one) besides the system's.
    void addCaCertificateForTests(const QSslCertificate& certificate);

    // Account and profile.
    void login(const QString& username, const QString& password, bool rememberMe);
    void registerAccount(const QString& username, const QString& password);
    // Ends the session: asks the service to end it, drops the session cookie
    // here whatever the service answers, and from then on reports nothing of a
    // call made before (its reply is dropped unread). The answer of this call
    // never touches the cookies, so it cannot remove those of a later sign-in.
    // With `removeThisDevice` (only where the own list said "removesItself"),
    // this device's key is removed from the account as the session ends.
    void logout(bool removeThisDevice = false);
    // Bumped by each logout: a call belongs to the session it was made in.
    quint64 sessionGeneration() const { return generation_; }
    // The cookies held for the service, for tests and tools.
    QList<QNetworkCookie> serviceCookies() const;
    // The session cookies as name=value, one a line, for a secret store; empty
    // when there is no session.
    QByteArray sessionCookies() const;
    // Takes up a session kept from before (`cookies` as sessionCookies gave
    // them) and asks the service who it belongs to: meLoaded, or
    // sessionResumeFailed (with the status; 0 without an answer). A session the
    // service no longer knows (401) is dropped from the jar.
    void resumeSession(const QByteArray& cookies);
    void fetchMe();
    void searchUsers(const QString& query);
    void updateProfile(const QString& displayName, const QString& bio, const DoneHandler& done);
    void uploadAvatar(const QString& filePath);
    // The profile picture the service keeps for `username` (its bytes as stored).
    // With the validator (ETag) of a picture already held, a service that
    // still keeps that picture answers avatarUnchanged, without the bytes.
    void fetchAvatar(const QString& username, const QByteArray& validator = QByteArray());

    // Chat and keys.
    void fetchConversations();
    // The service's event channel, held open by the caller (EventStream), which
    // deletes the reply. Aborted when nothing arrives for `silenceLimitMs`.
    QNetworkReply* openEventStream(int silenceLimitMs);
    void fetchHistory(const QString& peer);
    // A part of the history (HistoryQuery), polled like the whole: historyAnswered
    // (paged false when the service answered with the whole history) or historyFailed.
    void fetchHistory(const QString& peer, const HistoryQuery& query);
    // The newest kNewMessagesPage messages of `peer`'s conversation after the
    // message `afterId` (and, when given, before `beforeId`; ids that are not
    // numbers are left out), for counting what is unread: newMessagesLoaded or
    // newMessagesFailed. A service that does not page sends the whole history.
    void fetchNewMessages(const QString& peer, const QString& afterId, const QString& beforeId = {});
    void registerDeviceKey(const QString& publicKey);
    // The account's own device keys: myDeviceKeysLoaded; whether the list
    // says the service removes device keys is kept in connectionFacts() first.
    void fetchMyDeviceKeys();
    // Removes one of the account's other devices (DELETE /api/chat/device-key/ID)
    // and answers `context` alone.
    void removeDeviceKey(const QString& deviceId, QObject* context, const RemovalAnswer& answer);
    // `username`'s key list for anyone who follows key lists:
    // userPublicKeysLoaded or userPublicKeysFailed.
    void fetchUserPublicKeys(const QString& username);
    // The same for `context` alone (the sealer's keys of a send).
    void fetchUserPublicKeys(const QString& username, QObject* context, const KeysAnswer& answer);
    void sendMessage(const QString& to, const QString& text, const QString& iv, const QString& encryptedKey,
                     const QString& senderEncryptedKey, const QJsonArray& recipientKeys, const QJsonArray& senderKeys);
    void sendMessage(const QString& to, const QString& text);
    // The body of an encrypted send, as sendMessage posts it.
    static QJsonObject encryptedSendBody(const QString& to, const QString& text, const QString& iv,
                                         const QString& encryptedKey, const QString& senderEncryptedKey,
                                         const QJsonArray& recipientKeys, const QJsonArray& senderKeys);
    // Posts a sealed send body as it is, with its `clientMessageId` member
    // (the outbox's), and answers `context` alone.
    void postEnvelope(const QString& clientMessageId, const QJsonObject& body, QObject* context, PostAnswer answer);

    // Servers (groups).
    void fetchServers();
    void fetchServer(const QString& groupId);
    void createServer(const QString& name, const QString& description);
    void uploadServerIcon(const QString& groupId, const QString& filePath);
    // The picture of a server that has an icon, as the service stores it.
    void fetchServerIcon(const QString& groupId);

    // Pure helpers, public so that tests can reach them directly.
    static QString extractErrorMessage(const QJsonDocument& document);
    static QJsonArray normalizeKeyList(const QJsonArray& elements);

signals:
    void loginSucceeded(QString username);
    void loginFailed(QString message, int status); // status 0: no answer came
    void registerSucceeded(QString username);
    void registerFailed(QString message, int status);
    void meLoaded(QJsonObject me);
    void meFailed(QString message);
    void sessionResumeFailed(QString message, int status);
    void searchLoaded(QJsonArray users);
    void searchFailed(QString message);
    void conversationsLoaded(QJsonArray items);
    // status: the HTTP status, 0 when the service gave no answer
    void conversationsFailed(int status, QString message);
    void historyLoaded(QString peer, QJsonArray items);
    void historyFailed(int status, QString message);
    void historyAnswered(QString peer, HistoryAnswer answer);
    // olderLeft: a full page of a paging service; older messages of the range
    // may lie below its first one.
    void newMessagesLoaded(QString peer, QJsonArray items, bool olderLeft);
    void newMessagesFailed(QString peer, QString message);
    void deviceKeyRegistered();
    void deviceKeyRegisterFailed(QString message);
    void myDeviceKeysLoaded(QJsonArray keys);
    void myDeviceKeysFailed(QString message);
    void userPublicKeysLoaded(QString username, QJsonArray keys, QString legacyPublicKey);
    // `status` is the HTTP status (0 without an answer).
    void userPublicKeysFailed(QString username, int status, QString message);
    void messageSent();
    void messageSendFailed(QString message);
    void avatarUploaded(bool ok, QString localPath);
    // Follows a failed avatarUploaded with the reason: the service's own text, else the transport's.
    void avatarUploadFailed(QString message);
    // `etag` is the service's validator of the picture, empty when it gave none.
    void avatarLoaded(QString username, QByteArray image, QByteArray etag);
    // The picture of the validator sent is still the one kept.
    void avatarUnchanged(QString username);
    // No picture (404 when the user has none or the service has no such route) or no answer.
    void avatarLoadFailed(QString username, int status);
    void serversLoaded(QJsonArray servers);
    void serverLoaded(QJsonObject server);
    void serverCreated(QJsonObject server);
    void serverIconUploaded(QString groupId, QString iconUrl);
    void serversFailed(QString error);
    // A refused create or icon upload, with the service's own words when it gave any.
    void serverCreateFailed(QString message);
    void serverIconUploadFailed(QString groupId, QString message);
    void serverIconLoaded(QString groupId, QByteArray image);
    void serverIconFailed(QString groupId, QString message);

private:
    using ServerSuccessHandler = std::function<void(const QJsonDocument& document)>;
    // The service's own headers of an answer, by lower-case name.
    using Facts = QHash<QByteArray, QByteArray>;
    using PolledHandler = std::function<void(const QJsonDocument& document, int status, const Facts& facts)>;

    // What came back for one call, read within its size limit.
    struct ReplyOutcome
    {
        int status = 0;
        bool failed = false;  // transport or HTTP error, or refused by the client
        bool refused = false; // a redirect or an oversized body: `errorText` is the client's own
        QString errorText;
        QByteArray body;
        QByteArray etag;       // the service's validator of this body, empty when it gave none
        Facts facts;           // the service's own X-Kestrune-… headers
        QByteArray retryAfter; // the Retry-After header as sent
    };
    using OutcomeHandler = std::function<void(const ReplyOutcome& outcome)>;

    QNetworkRequest buildRequest(const QString& path) const;
    void requireTls13(QNetworkRequest& request) const;
    // Reads the body as it arrives, never more than `limit` bytes, refuses redirects,
    // and hands the outcome over once; the reply is deleted afterwards. A
    // `polled` call takes a 304 as an answer rather than as a redirect.
    void collectReply(QNetworkReply* reply, qint64 limit, const OutcomeHandler& done, bool polled = false);
    void handleJsonReply(QNetworkReply* reply, qint64 limit, SuccessHandler onSuccess, FailureHandler onFailure);
    // Reports `outcome` through the handlers, the body parsed as JSON.
    static void reportJson(const ReplyOutcome& outcome, const QJsonDocument& document, const SuccessHandler& onSuccess,
                           const FailureHandler& onFailure);
    QString loadOrCreateDeviceId();
    void noteConnection(QNetworkReply* reply);

    // JSON calls through the common pipeline; `body` is an already serialised JSON object.
    void getJson(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure, qint64 limit = kReplyLimit);
    // A GET that polls: when the last answer for `path` came with an ETag, it is
    // sent back in If-None-Match, and a 304 ("unchanged") hands the document of
    // that answer to `onSuccess` again (the same shared data, so a view that
    // shows it can tell at once that nothing changed). A service that ignores
    // the header answers in full, as always.
    // Kept::Not for a path asked only once it has changed (its answer would
    // never be used again, and may be long): nothing of it is kept.
    enum class Kept { WithValidator, Not };
    void getPolled(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure, qint64 limit,
                   Kept kept = Kept::WithValidator);
    // The same, handing on the service's own headers too (those of the kept
    // answer for a 304, updated by the 304's own).
    void getPolledWithFacts(const QString& path, PolledHandler onSuccess, FailureHandler onFailure, qint64 limit,
                            Kept kept = Kept::WithValidator);
    // A polled answer with its body parsed: kept with its validator (unless Kept::Not), reported.
    void finishPolled(const QString& path, const ReplyOutcome& outcome, const QJsonDocument& document,
                      const PolledHandler& onSuccess, const FailureHandler& onFailure, Kept kept);
    void postJson(const QString& path, const QByteArray& body, SuccessHandler onSuccess, FailureHandler onFailure);
    void deleteJson(const QString& path, SuccessHandler onSuccess, FailureHandler onFailure);
    // The server calls report every failure as serversFailed with the toolkit's text.
    void handleServerReply(QNetworkReply* reply, ServerSuccessHandler onSuccess);
    // One-part multipart upload of an image file under `fieldName`; nullptr when the file cannot be
    // opened (nothing is sent then).
    QNetworkReply* postImage(const QString& path, const QString& fieldName, const QString& filePath);

    // An answer of a polled path with the validator the service gave it.
    struct Validated
    {
        QByteArray etag;
        QJsonDocument document;
        Facts facts;
    };
    // By path; forgotten at every sign-in and sign-out, so nothing of one
    // account's answers stands in for another's.
    QCache<QString, Validated> validated_{kValidatedPaths};
    // Where large answers are parsed (one thread); waited for at destruction.
    QThreadPool parsing_;
    int answersParsedAside_ = 0; // started and not yet reported

    QNetworkAccessManager* network_ = nullptr;
    SessionCookieJar* cookieJar_ = nullptr;
    quint64 generation_ = 0;
    RefusalTexts refusalTexts_;
    QSslConfiguration tls_ = secureConfiguration();
    QString ownDeviceId_;
    QString installationId_;
    QString ownDeviceName_;
    QString serviceOrigin_;
    ConnectionFacts facts_;
    int jsonTimeoutMs_ = kJsonTransferTimeoutMs;
    int uploadTimeoutMs_ = kUploadTransferTimeoutMs;
};
