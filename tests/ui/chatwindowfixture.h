#pragma once

// A signed-in window against the HTTP fixture, with real key pairs and real
// envelopes, for the tests of the messaging views.

#include "chatcrypto.h"
#include "clock.h"
#include "fakehttpserver.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "serviceitems.h"
#include "windowfixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace ChatWindowTest {

// The time every test of the views runs at: Wednesday 5 March 2025, noon.
inline QDateTime fixedNow() { return QDateTime(QDate(2025, 3, 5), QTime(12, 0)); }

// Keeps the key store, the device identifier and the preferences of a test
// program in folders of its own (standard paths in test mode live below $HOME),
// so that programs ctest runs side by side never share a file.
class IsolatedUserData
{
public:
    IsolatedUserData()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        isolateUserFiles(settings);
    }
    bool isValid() const { return home.isValid() && settings.isValid(); }

private:
    QTemporaryDir home;
    QTemporaryDir settings;
};

struct KeyPair
{
    QString privateBase64; // as the key store keeps it
    QString publicBase64;
};

// A fresh pair made through the key store, which then holds it.
inline KeyPair storedKeyPair()
{
    if (!ChatCrypto::generateKeyPair())
        return {};
    return {ChatCrypto::loadPrivateKey(), ChatCrypto::loadPublicKey()};
}

// Opens the copy wrapped for `deviceId` in `entriesName` ("recipientKeys" or
// "senderKeys") of a posted body with a private key outside the key store, the
// way the other device would. Empty when there is no such copy or it does not open.
inline QString openCopy(const QJsonObject& body, const QString& entriesName, const QString& deviceId,
                        const QString& privateBase64)
{
    QString wrapped;
    for (const QJsonValue& entry : body.value(entriesName).toArray()) {
        if (entry.toObject().value(QStringLiteral("deviceId")).toString() == deviceId)
            wrapped = entry.toObject().value(QStringLiteral("encryptedKey")).toString();
    }
    if (wrapped.isEmpty())
        return {};
    const QByteArray key =
        ChatCrypto::rsaOaepDecrypt(ChatCrypto::decodeBase64(privateBase64), ChatCrypto::decodeBase64(wrapped));
    const QByteArray opened =
        ChatCrypto::aesGcmDecrypt(key, ChatCrypto::decodeBase64(body.value(QStringLiteral("iv")).toString()),
                                  ChatCrypto::decodeBase64(body.value(QStringLiteral("text")).toString()));
    return QString::fromUtf8(opened);
}

inline QStringList deviceIds(const QJsonArray& entries)
{
    QStringList ids;
    for (const QJsonValue& entry : entries)
        ids.append(entry.toObject().value(QStringLiteral("deviceId")).toString());
    return ids;
}

// Every request the window's client starts, as "METHOD /path?query", in the
// order they were started, seen on the client's side at the moment the call
// is made: a test can tell that a call was not made without waiting for
// anything. `idle()` says that every reply has been handled (the client hands
// each reply to deferred deletion right after its handler ran, and a handler
// that starts a follow-up call does so before that).
class RequestWatcher : public QObject
{
public:
    RequestWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~RequestWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    QStringList requests() const
    {
        QStringList list;
        for (const Tracked& tracked : replies) {
            if (!tracked.described.isEmpty())
                list.append(tracked.described);
            else if (const auto* reply = qobject_cast<const QNetworkReply*>(tracked.object.data()))
                list.append(describe(reply));
        }
        return list;
    }
    QStringList requestsTo(const QString& methodAndPathPrefix) const
    {
        return requests().filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(methodAndPathPrefix)));
    }
    bool idle() const
    {
        for (const Tracked& tracked : replies) {
            if (tracked.described.isEmpty() && qobject_cast<const QNetworkReply*>(tracked.object.data()))
                return false;
        }
        return true;
    }
    void clear() { replies.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager*>(watched)) {
            // Still under construction here: look at it later.
            replies.append(Tracked{static_cast<QChildEvent*>(event)->child(), QString()});
        } else if (event->type() == QEvent::DeferredDelete) {
            if (const auto* reply = qobject_cast<const QNetworkReply*>(watched)) {
                for (Tracked& tracked : replies) {
                    if (tracked.object == watched && tracked.described.isEmpty())
                        tracked.described = describe(reply);
                }
            }
        }
        return false;
    }

private:
    struct Tracked
    {
        QPointer<QObject> object;
        QString described;
    };
    static QString describe(const QNetworkReply* reply)
    {
        static const char* const names[] = {"", "HEAD", "GET", "PUT", "POST", "DELETE", "CUSTOM"};
        const int operation = reply->operation();
        const QString method = operation >= 0 && operation < 7 ? QString::fromLatin1(names[operation]) : QString();
        return method + QLatin1Char(' ') + reply->url().path(QUrl::FullyEncoded)
               + (reply->url().hasQuery() ? QLatin1Char('?') + reply->url().query(QUrl::FullyEncoded) : QString());
    }
    QList<Tracked> replies;
};

// The window signed in as `username` against the fixture, on the main page,
// with the periodic refresh stopped so that only the test's own actions make
// calls. Unrouted calls get the fixture's 404 and their failure handlers, which
// change nothing in the views.
class SignedInWindow
{
public:
    SignedInWindow() { Clock::setFixed(fixedNow()); }
    ~SignedInWindow()
    {
        window.reset();
        Clock::setFixed(QDateTime());
    }
    SignedInWindow(const SignedInWindow&) = delete;
    SignedInWindow& operator=(const SignedInWindow&) = delete;

    // `myDeviceKeys` is what the service lists for the account; pass
    // listThisDevice to have this device's own entry appended to it.
    bool start(int languageIndex, const QString& username, const QString& myPublicKey, bool listThisDevice = true,
               QJsonArray myDeviceKeys = {})
    {
        if (!server.listen())
            return false;
        qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
        window = std::make_unique<MainWindow>(languageIndex);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        w = window->widgets();
        if (listThisDevice)
            myDeviceKeys.append(deviceEntry(w.api->deviceId(), myPublicKey));
        server.setRoute("POST", "/api/chat/device-key", FakeHttpServer::Reply::json(200, QByteArray("{}")));
        server.setRoute("GET", "/api/chat/device-keys/me",
                        FakeHttpServer::Reply::json(200, QJsonDocument(QJsonObject{{"keys", myDeviceKeys}})));
        emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), username}});
        w.refreshTimer->stop();
        if (!QTest::qWaitFor([this] { return requests.idle(); }))
            return false;
        requests.clear();
        server.clearRequests();
        return window->state().myDeviceKeys == myDeviceKeys && w.pageStack->currentWidget() == w.mainPage;
    }

    bool settle()
    {
        return QTest::qWaitFor([this] { return requests.idle(); });
    }

    // Bodies of every POST to `path` the fixture received.
    QList<QJsonObject> postedTo(const QByteArray& path) const
    {
        QList<QJsonObject> bodies;
        for (const FakeHttpServer::Request& request : server.requests()) {
            if (request.method == "POST" && request.path() == path)
                bodies.append(request.json().object());
        }
        return bodies;
    }

    // Opens a chat through the sidebar, as the user does: a list row for the
    // peer, then a click on it. The history request of the click gets the
    // fixture's answer (404 unless routed).
    bool openChat(const QString& peer)
    {
        emit w.api->conversationsLoaded(
            QJsonArray{QJsonObject{{QStringLiteral("peer"), peer}, {QStringLiteral("text"), QStringLiteral("hi")}}});
        clickItem(w.dmList, 0);
        return settle() && window->state().currentPeer == peer && w.centerStack->currentWidget() == w.chatPage;
    }

    void clickItem(QListWidget* list, int row)
    {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    }

    FakeHttpServer server;
    RequestWatcher requests;
    MessageBoxes::Recorder boxes;
    std::unique_ptr<MainWindow> window;
    MainWindow::Widgets w{};
};

} // namespace ChatWindowTest
