#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>

// A send body the service stores as given: a plain (unencrypted) message to `to`.
QJsonObject plainBody(const QString& to, const QString& text);

// One answer of the service, read whole.
struct HttpReply
{
    int status = 0; // 0 when no HTTP answer arrived
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;

    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QJsonObject object() const { return json().object(); }
    QJsonArray array() const { return json().array(); }
    QString message() const { return object().value(QStringLiteral("message")).toString(); }
    QByteArray header(const QByteArray& name) const;
    // Text for QVERIFY2 when a status check fails.
    QByteArray describe() const;
};

// One plain-HTTP POST of a JSON body from the given local source address
// (any 127.x.y.z works on loopback), so a test can play clients on several
// addresses. The connection is closed after the answer.
HttpReply postFromAddress(const QUrl& baseUrl, const QString& sourceAddress, const QString& path,
                          const QJsonObject& object);

// A synchronous HTTP client with its own cookie jar, sending what the desktop
// client sends (device headers, JSON content type even on GET).
class ServiceClient
{
public:
    static constexpr int kTimeoutMs = 20000;
    static inline const QString kPassword = QStringLiteral("correct horse");
    // The device identifier every request names in X-Device-Token.
    static inline const QString kDeviceToken = QStringLiteral("6b1f2f5e-0c1d-4a57-9d0e-3f1a2b3c4d5e");

    explicit ServiceClient(const QUrl& baseUrl);

    void setBaseUrl(const QUrl& baseUrl) { baseUrl_ = baseUrl; }
    void addCaCertificates(const QList<QSslCertificate>& certificates) { caCertificates_ += certificates; }

    // With `ifNoneMatch`, asks whether the answer changed since the one with that ETag.
    HttpReply get(const QString& path, const QByteArray& ifNoneMatch = QByteArray());
    HttpReply post(const QString& path, const QByteArray& body,
                   const QByteArray& contentType = QByteArrayLiteral("application/json"));
    HttpReply postJson(const QString& path, const QJsonObject& object);
    HttpReply deleteResource(const QString& path);
    HttpReply postMultipart(const QString& path, const QByteArray& field, const QByteArray& fileName,
                            const QByteArray& contentType, const QByteArray& bytes);

    HttpReply registerUser(const QString& name, const QString& password = kPassword);
    HttpReply login(const QString& name, const QString& password = kPassword, bool rememberMe = false);
    // Registers (when needed) and signs in; true on a 200 sign-in.
    bool signUpAndIn(const QString& name);

    // The session cookie value held for the service, empty when none.
    QByteArray sessionCookie() const;
    void setSessionCookie(const QByteArray& value);
    void clearCookies();

private:
    QNetworkRequest request(const QString& path, bool json) const;
    HttpReply wait(QNetworkReply* reply);

    QUrl baseUrl_;
    QList<QSslCertificate> caCertificates_;
    QNetworkAccessManager manager_;
};
