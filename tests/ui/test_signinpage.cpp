// The sign-in page as a person meets it: where the focus is, errors that name
// the field at fault without moving the form, the service address (checked,
// remembered, named truthfully by the badge), "Remember me" across restarts
// through a secret store, and the confirmation before logging out.
#include "api/serviceurl.h"
#include "app/startup.h"
#include "chat/clientsettings.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/memorysecretstore.h"
#include "ui/auth/authpage.h"
#include "ui/auth/sessionkeeper.h"
#include "ui/profile/profilefooter.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {
constexpr int kEnglish = 1;
const QByteArray kLoginPath = "/api/auth/login";
const QByteArray kMePath = "/api/me";
const QByteArray kCookie = "kestrune_session=abc123";

QString en(const TextPair& pair) { return pick(pair, Language::English); }
} // namespace

class TestSignInPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void focusStartsInTheUserName();
    void errorFocusesTheFieldAtFault_data();
    void errorFocusesTheFieldAtFault();
    void errorKeepsTheFormStill();
    void serviceAddressIsChecked_data();
    void serviceAddressIsChecked();
    void usedAddressIsRememberedForTheNextStart(); // and the choice of "Remember me"
    void badgeNamesTheChosenService_data();
    void badgeNamesTheChosenService();
    void rememberedSessionSignsInAtTheNextStart();
    void endedSessionAsksForThePassword();
    void withoutSecretStoreSaysSoOnce();
    void signInWithoutRememberForgetsTheKeptSession();
    void logoutAsksFirst_data();
    void logoutAsksFirst();
    void questionBoxKeys_data();
    void questionBoxKeys();

private:
    void openWindow(MemorySecretStore* store = nullptr);
    void routeSignIn(const QString& username);
    bool signIn(bool remember);
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& method, const QByteArray& path) const;

    std::unique_ptr<IsolatedAppData> home;
    FakeHttpServer server;
    std::unique_ptr<MainWindow> window;
    WindowParts w;
    AuthPage* page = nullptr;
};

void TestSignInPage::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY(server.listen());
}

void TestSignInPage::init()
{
    home = std::make_unique<IsolatedAppData>();
    QVERIFY(home->isValid());
    qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
    server.reset();
}

void TestSignInPage::cleanup()
{
    window.reset();
    home.reset();
}

void TestSignInPage::openWindow(MemorySecretStore* store)
{
    window = std::make_unique<MainWindow>(kEnglish);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    w = WindowParts(*window);
    page = qobject_cast<AuthPage*>(w.authPage);
    if (store)
        window->useSecretStore(store);
}

void TestSignInPage::routeSignIn(const QString& username)
{
    server.setRoute("POST", kLoginPath,
                    FakeHttpServer::Reply::json(200, QByteArray("{}")).withHeader("Set-Cookie", kCookie + "; Path=/"));
    server.setRoute("GET", kMePath,
                    FakeHttpServer::Reply::json(200, QJsonDocument(QJsonObject{{"username", username}}).toJson()));
    server.setDefaultReply(FakeHttpServer::Reply::json(200, QByteArray("[]")));
}

bool TestSignInPage::signIn(bool remember)
{
    w.usernameInput->setText(QStringLiteral("dana"));
    w.passwordInput->setText(QStringLiteral("secret"));
    w.rememberCheck->setChecked(remember);
    QTest::mouseClick(w.primaryButton, Qt::LeftButton);
    return QTest::qWaitFor([this] { return w.pageStack->currentWidget() == w.mainPage; });
}

QList<FakeHttpServer::Request> TestSignInPage::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    QList<FakeHttpServer::Request> found;
    // Only this window's: a late request of an earlier test's window carries another device.
    for (const FakeHttpServer::Request& request : server.requests())
        if (request.method == method && request.path() == path
            && request.header("X-Device-Token") == w.api->deviceId().toUtf8())
            found.append(request);
    return found;
}

void TestSignInPage::focusStartsInTheUserName()
{
    openWindow();
    QTRY_COMPARE(QApplication::focusWidget(), w.usernameInput);
    QVERIFY(page->advancedPanel->isHidden());
}

void TestSignInPage::errorFocusesTheFieldAtFault_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("loginStatus"); // 0: nothing listens at the address
    QTest::addColumn<QString>("field");

    QTest::newRow("no name") << QString() << QString() << 200 << "username";
    QTest::newRow("no password") << "dana" << QString() << 200 << "password";
    QTest::newRow("refused password") << "dana" << QString() << 401 << "password";
    QTest::newRow("address not allowed") << "dana"
                                         << "http://chat.example.org" << 200 << "service";
    QTest::newRow("nothing at the address") << "dana" << QString() << 0 << "service";
}

void TestSignInPage::errorFocusesTheFieldAtFault()
{
    QFETCH(QString, username);
    QFETCH(QString, address);
    QFETCH(int, loginStatus);
    QFETCH(QString, field);

    QTcpServer closed;
    if (loginStatus == 0) {
        // A port that was just free: nothing answers there.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
    }
    server.setRoute("POST", kLoginPath,
                    FakeHttpServer::Reply::json(loginStatus, QByteArray(R"({"message":"Wrong password"})")));
    openWindow();
    w.usernameInput->setText(username);
    w.passwordInput->setText(field == QLatin1String("password") && loginStatus == 200 ? QString()
                                                                                      : QStringLiteral("pw"));
    if (!address.isEmpty())
        page->serviceInput->setText(address);
    // Focus where a user would leave it: on the button they pressed.
    w.primaryButton->setFocus();
    QTest::mouseClick(w.primaryButton, Qt::LeftButton);
    QTRY_VERIFY(w.authError->isVisible());
    QTRY_VERIFY(w.primaryButton->isEnabled());

    QWidget* expected = field == QLatin1String("username")   ? static_cast<QWidget*>(w.usernameInput)
                        : field == QLatin1String("password") ? static_cast<QWidget*>(w.passwordInput)
                                                             : static_cast<QWidget*>(page->serviceInput);
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    if (field == QLatin1String("service")) {
        QVERIFY(page->advancedPanel->isVisible());
        QVERIFY2(w.authError->text().contains(address) || loginStatus != 0, qPrintable(w.authError->text()));
    }
}

void TestSignInPage::errorKeepsTheFormStill()
{
    openWindow();
    const QRect before = w.primaryButton->geometry();
    const QRect ghostBefore = w.ghostButton->geometry();
    // A one-line error and one of two lines (the longest the page gives itself).
    for (const QString& address : {QString(), QStringLiteral("http://chat.example.org")}) {
        page->serviceInput->setText(address.isEmpty() ? server.origin() : address);
        page->setAdvancedShown(false);
        const QRect shown = w.primaryButton->geometry();
        w.usernameInput->setText(address.isEmpty() ? QString() : QStringLiteral("dana"));
        w.passwordInput->setText(QStringLiteral("pw"));
        QTest::mouseClick(w.primaryButton, Qt::LeftButton);
        QVERIFY(w.authError->isVisible());
        QApplication::processEvents();
        QCOMPARE(w.primaryButton->geometry(), address.isEmpty() ? before : shown);
        if (address.isEmpty())
            QCOMPARE(w.ghostButton->geometry(), ghostBefore);
        page->clearError();
        QApplication::processEvents();
        QCOMPARE(w.primaryButton->geometry(), address.isEmpty() ? before : shown);
    }
}

void TestSignInPage::serviceAddressIsChecked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain http to a remote host") << "http://chat.example.org" << en(Texts::serviceAddressPlainRemote);
    QTest::newRow("a path") << "https://chat.example.org/api" << en(Texts::serviceAddressNotOrigin);
    QTest::newRow("another scheme") << "ftp://127.0.0.1" << en(Texts::serviceAddressNotHttps);
    QTest::newRow("not an address") << "chat server" << en(Texts::serviceAddressInvalid);
    QTest::newRow("empty") << "" << en(Texts::serviceAddressInvalid);
}

void TestSignInPage::serviceAddressIsChecked()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    openWindow();
    page->serviceInput->setText(address);
    w.usernameInput->setText(QStringLiteral("dana"));
    w.passwordInput->setText(QStringLiteral("secret"));
    QTest::mouseClick(w.primaryButton, Qt::LeftButton);
    QCOMPARE(w.authError->text(), message);
    QVERIFY(w.primaryButton->isEnabled());
    // Nothing was sent anywhere, and the client still talks to the address it had.
    QTest::qWait(50);
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 0);
    QCOMPARE(w.api->baseUrl(), server.origin());
}

void TestSignInPage::usedAddressIsRememberedForTheNextStart()
{
    // Without the environment variable the built-in address is offered first.
    qunsetenv("KESTRUNE_SERVICE_URL");
    openWindow();
    QCOMPARE(page->serviceInput->text(), ServiceUrl::buildTimeOrigin());
    routeSignIn(QStringLiteral("dana"));
    page->setAdvancedShown(true);
    page->serviceInput->setText(server.origin() + QStringLiteral("/"));
    QVERIFY(!w.rememberCheck->isChecked());
    QVERIFY(signIn(true));
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 1);
    QCOMPARE(w.api->baseUrl(), server.origin());
    QCOMPARE(ClientSettings().serviceAddress(), server.origin());

    window.reset();
    openWindow();
    QCOMPARE(page->serviceInput->text(), server.origin());
    QCOMPARE(w.api->baseUrl(), server.origin());
    // And the box as it was left.
    QVERIFY(w.rememberCheck->isChecked());
}

void TestSignInPage::badgeNamesTheChosenService_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("badge");
    QTest::newRow("loopback http") << "http://127.0.0.1:8443"
                                   << "End-to-end encrypted · local connection";
    QTest::newRow("localhost http") << "http://localhost:8443"
                                    << "End-to-end encrypted · local connection";
    QTest::newRow("https") << "https://chat.example.org"
                           << "End-to-end encrypted · TLS 1.3";
}

void TestSignInPage::badgeNamesTheChosenService()
{
    QFETCH(QString, address);
    QFETCH(QString, badge);
    qputenv("KESTRUNE_SERVICE_URL", address.toUtf8());
    openWindow();
    QCOMPARE(page->badgeText->text(), badge);
    // Typing another address changes it; a half-typed one leaves the address in force.
    page->serviceInput->setText(QStringLiteral("https://other.example.org"));
    QCOMPARE(page->badgeText->text(), QStringLiteral("End-to-end encrypted · TLS 1.3"));
    page->serviceInput->setText(QStringLiteral("http://127.0.0.1:1"));
    QCOMPARE(page->badgeText->text(), QStringLiteral("End-to-end encrypted · local connection"));
    page->serviceInput->setText(QStringLiteral("https://"));
    QCOMPARE(page->badgeText->text(), badge);
    w.langCombo->setCurrentIndex(0);
    QVERIFY(page->badgeText->text().startsWith(QStringLiteral("End-to-end-krypterat · ")));
}

void TestSignInPage::rememberedSessionSignsInAtTheNextStart()
{
    MemorySecretStore store;
    routeSignIn(QStringLiteral("dana"));
    openWindow(&store);
    QVERIFY(signIn(true));
    const QString key = SessionKeeper::keyFor(server.origin());
    QTRY_COMPARE(store.secrets.value(key), kCookie + '\n');

    // The next start: no password, the kept session checked with the service first.
    window.reset();
    server.clearRequests();
    openWindow(&store);
    QTRY_COMPARE(w.pageStack->currentWidget(), w.mainPage);
    QCOMPARE(window->state().myUsername, QStringLiteral("dana"));
    QVERIFY(requestsTo("POST", kLoginPath).isEmpty());
    const QList<FakeHttpServer::Request> checks = requestsTo("GET", kMePath);
    QVERIFY(!checks.isEmpty());
    QVERIFY(checks.first().header("Cookie").contains(kCookie));

    // Signing out deletes it.
    MessageBoxes::Recorder boxes;
    emit qobject_cast<ProfileFooter*>(w.sideFooter)->logoutRequested();
    QCOMPARE(w.pageStack->currentWidget(), w.authPage);
    QTRY_VERIFY(store.secrets.isEmpty());
}

void TestSignInPage::endedSessionAsksForThePassword()
{
    MemorySecretStore store;
    store.secrets.insert(SessionKeeper::keyFor(server.origin()), kCookie);
    server.setRoute("GET", kMePath, FakeHttpServer::Reply::json(401, QByteArray(R"({"message":"Not signed in"})")));
    openWindow(&store);
    QTRY_VERIFY(w.authError->isVisible());
    QCOMPARE(w.authError->text(), en(Texts::sessionEnded));
    QCOMPARE(w.pageStack->currentWidget(), w.authPage);
    QVERIFY(w.primaryButton->isEnabled());
    QTRY_VERIFY(store.secrets.isEmpty());
    QVERIFY(w.api->serviceCookies().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w.usernameInput);
}

void TestSignInPage::withoutSecretStoreSaysSoOnce()
{
    MessageBoxes::Recorder boxes;
    MemorySecretStore store;
    store.available = false;
    routeSignIn(QStringLiteral("dana"));
    openWindow(&store);
    QVERIFY(signIn(true));
    QTRY_COMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.shown().first().text, en(Texts::sessionNotRememberable));
    QVERIFY(store.secrets.isEmpty());
    // The box no longer promises what it cannot keep; signing in again says nothing more.
    emit qobject_cast<ProfileFooter*>(w.sideFooter)->logoutRequested();
    QVERIFY(!w.rememberCheck->isEnabled());
    QVERIFY(!w.rememberCheck->isChecked());
    QCOMPARE(w.rememberCheck->toolTip(), en(Texts::sessionNotRememberable));
    QVERIFY(signIn(true));
    QTest::qWait(50);
    QCOMPARE(boxes.shown().size(), 1);
}

void TestSignInPage::signInWithoutRememberForgetsTheKeptSession()
{
    MemorySecretStore store;
    // A session kept from before that the service no longer knows is of no matter here:
    // this start is told nothing is kept for the address it uses.
    store.secrets.insert(SessionKeeper::keyFor(QStringLiteral("https://other.example.org")), "x=1");
    routeSignIn(QStringLiteral("dana"));
    openWindow(&store);
    QVERIFY(signIn(true));
    QTRY_VERIFY(store.secrets.contains(SessionKeeper::keyFor(server.origin())));
    MessageBoxes::Recorder boxes;
    emit qobject_cast<ProfileFooter*>(w.sideFooter)->logoutRequested();
    QVERIFY(signIn(false));
    QTest::qWait(50);
    QVERIFY(!store.secrets.contains(SessionKeeper::keyFor(server.origin())));
    QVERIFY(store.secrets.contains(SessionKeeper::keyFor(QStringLiteral("https://other.example.org"))));
}

void TestSignInPage::logoutAsksFirst_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestSignInPage::logoutAsksFirst()
{
    QFETCH(bool, confirmed);
    routeSignIn(QStringLiteral("dana"));
    openWindow();
    QVERIFY(signIn(false));
    MessageBoxes::Recorder boxes;
    boxes.setAnswer(confirmed);
    const quint64 session = w.api->sessionGeneration();
    emit qobject_cast<ProfileFooter*>(w.sideFooter)->logoutRequested();
    QCOMPARE(boxes.asked().size(), 1);
    QCOMPARE(boxes.asked().first().text, en(Texts::confirmLogout));
    QCOMPARE(boxes.asked().first().confirm, en(Texts::confirmLogoutButton));
    QCOMPARE(w.pageStack->currentWidget(), confirmed ? w.authPage : w.mainPage);
    QCOMPARE(window->state().myUsername.isEmpty(), confirmed);
    // The session ends only when confirmed.
    QCOMPARE(w.api->sessionGeneration() != session, confirmed);
    if (confirmed)
        QTRY_COMPARE(requestsTo("POST", "/api/auth/logout").size(), 1);
}

void TestSignInPage::questionBoxKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Return confirms") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter confirms") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
}

void TestSignInPage::questionBoxKeys()
{
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    QMessageBox* box = MessageBoxes::buildQuestion(
        nullptr, {QStringLiteral("Log out?"), QStringLiteral("Log out"), QStringLiteral("Cancel")});
    QPointer<QMessageBox> guard(box);
    QAbstractButton* clicked = nullptr;
    connect(box, &QMessageBox::buttonClicked, this, [&clicked](QAbstractButton* button) { clicked = button; });
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(box),
                    Qt::Key(key));
    QTRY_VERIFY(clicked);
    QCOMPARE(clicked->objectName(), confirmed ? QStringLiteral("questionConfirm") : QStringLiteral("questionCancel"));
    QTRY_VERIFY(!guard);
}

QTEST_MAIN(TestSignInPage)
#include "test_signinpage.moc"
