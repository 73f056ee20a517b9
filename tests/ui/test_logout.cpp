// Signing out against the real local service: the session ends there, nothing
// that answers the ended session changes anything, and the next account on
// the same window sees nothing of the previous one; two accounts of one
// installation have a device each, and a sign-out may remove its device.
#include "api/deviceidentity.h"
#include "app/startup.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/memorysecretstore.h"
#include "tests/support/replywatcher.h"
#include "tests/ui/windowdriver.h"
#include "ui/auth/sessionkeeper.h"
#include "ui/profile/profilefooter.h"
#include "ui/settings/accountpage.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int kEnglish = 1;
// Shared by the accounts that sign in through the window, so alice and dave can come back later
// with the password they were created with.
const QString kPassword = QStringLiteral("correct horse battery");

// Runs `then` once, as soon as the post of a message has left and before
// its answer can be taken (the outbox alone gets that answer).
class AfterPost : public QObject
{
public:
    explicit AfterPost(std::function<void()> then) : then_(std::move(then))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AfterPost() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager*>(watched)) {
            // Still under construction here: looked at in the next turn, before any answer.
            const QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
            QTimer::singleShot(0, this, [this, child] {
                const auto* reply = qobject_cast<const QNetworkReply*>(child.data());
                if (reply && then_ && reply->operation() == QNetworkAccessManager::PostOperation
                    && reply->url().path() == QLatin1String("/api/chat/send"))
                    std::exchange(then_, nullptr)();
            });
        }
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

class TestLogout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logoutEndsTheSessionEverywhere();
    void rememberedSessionResumesWithTheService();
    void aSharedComputerKeepsAccountsApart();

private:
    bool signIn(const QString& username, bool createAccount);
    bool openConversationWith(const QString& peer);
    // Raises the footer's signal, so the sign-out takes the route connected to it instead of a
    // direct call into the window. It acts on window_ only.
    void logout() { emit qobject_cast<ProfileFooter*>(w_.sideFooter)->logoutRequested(); }
    // Asked with bob's session, so peer is the other party: "alice" gives the number of messages
    // between the two as the service holds them.
    int historySize(const QString& peer)
    {
        return bob_->get(QStringLiteral("/api/chat/history/") + peer).array().size();
    }

    // Declared first and so destroyed last: the client and the window that talk to the service are
    // gone before it is.
    ServiceProcess service_;
    std::unique_ptr<IsolatedAppData> home_;
    std::unique_ptr<ServiceClient> bob_;
    std::unique_ptr<MainWindow> window_;
    // Empty until initTestCase() has built the window, and then filled with pointers to that
    // window's widgets.
    WindowParts w_;
};

void TestLogout::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    // The address is taken from the running service and has to be in the environment before the
    // window is built further down.
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    bob_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(bob_->signUpAndIn(QStringLiteral("bob")));
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
}

void TestLogout::cleanupTestCase()
{
    // The window goes first, while its application data directory still exists.
    window_.reset();
    home_.reset();
}

bool TestLogout::signIn(const QString& username, bool createAccount)
{
    return WindowDriver::signIn(*window_, w_, username, kPassword, createAccount);
}

bool TestLogout::openConversationWith(const QString& peer)
{
    return WindowDriver::openConversationWith(*window_, w_, peer);
}

void TestLogout::logoutEndsTheSessionEverywhere()
{
    MessageBoxes::Recorder boxes;
    QVERIFY(signIn(QStringLiteral("alice"), true));
    // Bob has a device, so that alice's texts go out.
    QCOMPARE(bob_->postJson(QStringLiteral("/api/chat/device-key"),
                            QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("bob-laptop")},
                                        {QStringLiteral("deviceName"), QStringLiteral("Laptop")},
                                        {QStringLiteral("publicKey"), ChatCrypto::loadPublicKey()}})
                 .status,
             200);

    // Alice's picture, conversation and message.
    QTemporaryDir files;
    const QString picture = files.filePath(QStringLiteral("alice.png"));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    FileDialogs::Script dialogs;
    dialogs.answer(picture);
    QTest::mouseClick(w_.sideFooter, Qt::LeftButton, Qt::NoModifier, w_.footerAvatar->geometry().center());
    QTRY_VERIFY(!w_.footerAvatar->pixmap().isNull());
    QVERIFY(openConversationWith(QStringLiteral("bob")));
    w_.msgInput->setText(QStringLiteral("hello bob"));
    QTest::mouseClick(w_.sendButton, Qt::LeftButton);
    QTRY_COMPARE(historySize(QStringLiteral("alice")), 1);
    QTRY_COMPARE(w_.messageList->count() > 0, true);
    QTRY_COMPARE(w_.dmList->count(), 1);
    // Alice's registered devices listed on the Security page.
    QTest::mouseClick(w_.railSettingsButton, Qt::LeftButton);
    SecurityPage* security = window_->settings()->securityPage;
    security->viewDevicesBtn->click();
    QVERIFY(!security->securityDevices->isHidden());
    QTest::mouseClick(w_.railMessagesButton, Qt::LeftButton);
    QCOMPARE(w_.centerStack->currentWidget(), w_.chatPage);

    // A send whose answer arrives after the logout: the text was posted before it.
    const QList<QNetworkCookie> cookies = w_.api->serviceCookies();
    QCOMPARE(cookies.size(), 1);
    auto watcher = std::make_unique<ReplyWatcher>();
    // The outbox takes the post's answer: none may reach it after the logout.
    QSignalSpy stored(&window_->chatSession().outbox(), &Outbox::stored);
    QSignalSpy refusedAfter(&window_->chatSession().outbox(), &Outbox::signedOut);
    const AfterPost logoutAfterPost([this] { logout(); });
    w_.msgInput->setText(QStringLiteral("answered after the logout"));
    QTest::mouseClick(w_.sendButton, Qt::LeftButton);
    QTRY_COMPARE(w_.pageStack->currentWidget(), w_.authPage);
    QTRY_VERIFY(watcher->idle());
    QCOMPARE(watcher->requestsTo(QStringLiteral("POST /api/chat/send")).size(), 1);
    QCOMPARE(watcher->requestsTo(QStringLiteral("POST /api/auth/logout")).size(), 1);
    QCOMPARE(stored.size(), 0);
    QCOMPARE(refusedAfter.size(), 0);
    QVERIFY(boxes.shown().isEmpty());
    QVERIFY(!w_.refreshTimer->isActive());
    QVERIFY(w_.api->serviceCookies().isEmpty());
    // The old cookie is worth nothing at the service any more.
    ServiceClient thief(service_.baseUrl());
    thief.setSessionCookie(cookies.first().value());
    QCOMPARE(thief.get(QStringLiteral("/api/me")).status, 401);

    // A keys reply that arrives after the logout: nothing is sent.
    QVERIFY(signIn(QStringLiteral("alice"), false));
    QVERIFY(openConversationWith(QStringLiteral("bob")));
    QVERIFY(QTest::qWaitFor([&] { return watcher->idle(); }));
    const int before = historySize(QStringLiteral("alice"));
    watcher = std::make_unique<ReplyWatcher>();
    w_.msgInput->setText(QStringLiteral("never sent"));
    QTest::mouseClick(w_.sendButton, Qt::LeftButton);
    logout();
    QTRY_VERIFY(watcher->idle());
    QCOMPARE(watcher->requestsTo(QStringLiteral("GET /api/chat/public-key/bob")).size(), 1);
    QCOMPARE(watcher->requestsTo(QStringLiteral("POST /api/chat/send")).size(), 0);
    QCOMPARE(historySize(QStringLiteral("alice")), before);
    QVERIFY(window_->state().pendingText.isEmpty());
    QVERIFY(boxes.shown().isEmpty());

    // Another account on the same window sees none of alice's data.
    QVERIFY(signIn(QStringLiteral("carol"), true));
    QVERIFY(QTest::qWaitFor([&] { return watcher->idle(); }));
    QCOMPARE(window_->state().myUsername, QStringLiteral("carol"));
    QVERIFY(window_->state().currentPeer.isEmpty());
    QCOMPARE(w_.centerStack->currentWidget(), w_.emptyState);
    QCOMPARE(w_.dmList->count(), 0);
    QCOMPARE(w_.messageList->count(), 0);
    QVERIFY(w_.msgInput->text().isEmpty());
    QVERIFY(w_.centerTitle->text().isEmpty());
    QVERIFY(w_.sideSearch->text().isEmpty());
    QCOMPARE(w_.searchResults->count(), 0);
    QCOMPARE(w_.myName->text(), QStringLiteral("carol"));
    QCOMPARE(w_.footerAvatar->text(), QStringLiteral("CA"));
    QVERIFY(w_.footerAvatar->pixmap().isNull());
    for (const QJsonValue& key : window_->state().myDeviceKeys)
        QCOMPARE(key.toObject().value(QStringLiteral("deviceId")).toString(), w_.api->deviceId());
    QTest::mouseClick(w_.railSettingsButton, Qt::LeftButton);
    const AccountPage* account = window_->settings()->accountPage;
    QCOMPARE(account->accountName->text(), QStringLiteral("carol"));
    QCOMPARE(account->settingsAvatarBtn->text(), QStringLiteral("CA"));
    QVERIFY(account->settingsAvatarBtn->icon().isNull());
    QVERIFY(security->securityDevices->isHidden());
}

// "Remember me" with the real service's cookie: kept at sign-in, taken up by a
// new window (a restart), deleted at sign-out, and worth nothing afterwards.
void TestLogout::rememberedSessionResumesWithTheService()
{
    MessageBoxes::Recorder boxes;
    if (w_.pageStack->currentWidget() == w_.mainPage)
        logout();
    MemorySecretStore store;
    window_->useSecretStore(&store);
    w_.rememberCheck->setChecked(true);
    QVERIFY(signIn(QStringLiteral("dave"), true));
    // A fresh account signs in without remember-me; the next sign-in keeps it.
    QVERIFY(store.secrets.isEmpty());
    logout();
    w_.rememberCheck->setChecked(true);
    QVERIFY(signIn(QStringLiteral("dave"), false));
    const QString key = SessionKeeper::keyFor(service_.baseUrlString(), w_.api->installationId());
    QTRY_VERIFY(store.secrets.contains(key));
    const QByteArray kept = store.secrets.value(key);
    QVERIFY(!kept.isEmpty());

    MainWindow restarted(kEnglish);
    restarted.show();
    restarted.useSecretStore(&store);
    const WindowParts again(restarted);
    QTRY_COMPARE(again.pageStack->currentWidget(), again.mainPage);
    QCOMPARE(restarted.state().myUsername, QStringLiteral("dave"));

    emit qobject_cast<ProfileFooter*>(again.sideFooter)->logoutRequested();
    QCOMPARE(boxes.asked().size(), 3);
    QTRY_VERIFY(store.secrets.isEmpty());
    ServiceClient thief(service_.baseUrl());
    const QByteArray value = kept.mid(kept.indexOf('=') + 1).trimmed();
    thief.setSessionCookie(value);
    QTRY_COMPARE(thief.get(QStringLiteral("/api/me")).status, 401);
    // The store goes with this test; the window the next one uses keeps none.
    window_->useSecretStore(nullptr);
}

void TestLogout::aSharedComputerKeepsAccountsApart()
{
    MessageBoxes::Recorder boxes;
    if (w_.pageStack->currentWidget() == w_.mainPage)
        logout();
    const auto devicesOf = [this](const QString& account) {
        QStringList ids;
        for (const QJsonValue& key : bob_->get(QStringLiteral("/api/chat/public-key/") + account)
                                         .object()
                                         .value(QStringLiteral("keys"))
                                         .toArray())
            ids << key.toObject().value(QStringLiteral("deviceId")).toString();
        return ids;
    };
    QVERIFY(signIn(QStringLiteral("erin"), true));
    const QString erinDevice = w_.api->deviceId();
    const QString erinKey = ChatCrypto::loadPublicKey();
    logout();
    QVERIFY(signIn(QStringLiteral("frank"), true));
    const QString frankDevice = w_.api->deviceId();
    QVERIFY(frankDevice != erinDevice);
    QVERIFY(ChatCrypto::loadPublicKey() != erinKey);
    QTRY_COMPARE(devicesOf(QStringLiteral("frank")), QStringList{frankDevice});
    QCOMPARE(devicesOf(QStringLiteral("erin")), QStringList{erinDevice});

    // More than one account used this computer: removing the device is the default.
    const QList<QNetworkCookie> cookies = w_.api->serviceCookies();
    QVERIFY(!cookies.isEmpty());
    boxes.clear();
    boxes.setChoice(MessageBoxes::Choice::Alternative);
    logout();
    QCOMPARE(boxes.alternatives(), QStringList{QStringLiteral("Sign out and remove this device*")});
    QCOMPARE(w_.pageStack->currentWidget(), w_.authPage);
    QTRY_VERIFY(devicesOf(QStringLiteral("frank")).isEmpty());
    QCOMPARE(devicesOf(QStringLiteral("erin")), QStringList{erinDevice});
    ServiceClient thief(service_.baseUrl());
    thief.setSessionCookie(cookies.first().value());
    QCOMPARE(thief.get(QStringLiteral("/api/me")).status, 401);
    // The sign-in page names the accounts with keys here: no longer frank.
    const QStringList accounts = DeviceIdentity::accounts(ChatCrypto::appDataDirectory());
    QVERIFY(accounts.contains(QStringLiteral("erin")) && !accounts.contains(QStringLiteral("frank")));
    auto* note = window_->findChild<QLabel*>(QStringLiteral("authAccounts"));
    QVERIFY(note && note->isVisible());
    QVERIFY(note->text().contains(QStringLiteral("erin")));
    QVERIFY(!note->text().contains(QStringLiteral("frank")));

    // Back on this computer, frank is a new device.
    QVERIFY(signIn(QStringLiteral("frank"), false));
    QVERIFY(w_.api->deviceId() != frankDevice);
    QTRY_COMPARE(devicesOf(QStringLiteral("frank")), QStringList{w_.api->deviceId()});
    boxes.setChoice(MessageBoxes::Choice::Confirm);
    logout();
}

QTEST_MAIN(TestLogout)
#include "test_logout.moc"
