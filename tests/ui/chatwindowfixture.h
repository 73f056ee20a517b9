#pragma once

// A signed-in window against the HTTP fixture, with real key pairs and real
// envelopes, for the tests of the messaging views.

#include "chat/chatformat.h"
#include "chat/outboxfile.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/replywatcher.h"
#include "ui/chat/chatpage.h"
#include "ui/shell/clock.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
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
        w = WindowParts(*window);
        if (listThisDevice)
            myDeviceKeys.append(deviceEntry(w.api->deviceId(), myPublicKey));
        // Each test starts with nothing on its way: what an earlier one left unsent stays behind.
        QFile::remove(OutboxFile::path(ChatCrypto::appDataDirectory(), username));
        // The account holds the installation's first device (the stored pair), whoever signed in before.
        holdFirstDevice(username);
        // Unlisted, this device's registration is still on its way: the
        // service has not confirmed it (a device confirmed and then missing
        // from the list was removed).
        server.setRoute("POST", "/api/chat/device-key",
                        listThisDevice ? FakeHttpServer::Reply::json(200, QByteArray("{}"))
                                       : FakeHttpServer::Reply::json(503, QByteArray(R"({"message":"busy"})")));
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

    void holdFirstDevice(const QString& username) const
    {
        const QJsonObject record{
            {QStringLiteral("version"), 1},
            {QStringLiteral("accounts"), QJsonObject{{ChatFormat::normalizedUsername(username),
                                                      QJsonObject{{QStringLiteral("deviceId"), w.api->installationId()},
                                                                  {QStringLiteral("keySet"), QString()}}}}}};
        QFile file(QDir(ChatCrypto::appDataDirectory()).filePath(QStringLiteral("devices.json")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    }

    bool settle()
    {
        return QTest::qWaitFor([this] { return requests.idle(); });
    }

    // Waits until every row of the open conversation has its size and, near
    // the view, its widget: opening builds the rows the view shows first and
    // the others in the turns after.
    bool rowsSettled()
    {
        auto* page = qobject_cast<ChatPage*>(w.chatPage);
        return page && QTest::qWaitFor([page] { return page->rowsAreSettled(); });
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
    ReplyWatcher requests;
    MessageBoxes::Recorder boxes;
    std::unique_ptr<MainWindow> window;
    WindowParts w;
};

} // namespace ChatWindowTest
