// The sign-in page as a person meets it: where the focus is, errors that name
// the field at fault without moving the form, the service address (checked,
// remembered, named truthfully by the badge), "Remember me" across restarts
// through a secret store, and the confirmation before logging out.
#include "api/apiclient.h"
#include "api/serviceurl.h"
#include "app/startup.h"
#include "chat/preferences.h"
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
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {
// Passed to the MainWindow constructor so that the window speaks the language en() picks;
// comparisons with en(Texts::...) fail if the two drift apart.
constexpr int kEnglish = 1;
const QByteArray kLoginPath = "/api/auth/login";
const QByteArray kMePath = "/api/me";
// Only the name=value pair: routeSignIn() adds the attributes for Set-Cookie, while the tests look
// for these same bytes in the Cookie header and in the secret store.
const QByteArray kCookie = "kestrune_session=abc123";

QString en(const TextPair& pair) { return pick(pair, Language::English); }
} // namespace

// Drives a real MainWindow against one fake service. The server listens for the whole run, whereas
// init() gives each data row its own data home and cleanup() takes down window and home. Tests
// first set the routes they need, then call openWindow(), which fills w_ and page_; resetting
// window_ and opening again over the same home plays a restart of the program. Environment
// variables are shared by the whole process, so init() sets the service address anew each time.
class TestSignInPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void focusStartsInTheUserName();
    void returnOnRememberMeSignsIn_data();
    void returnOnRememberMeSignsIn();
    void lastAccountIsOfferedAfterSignOutAndRestart();
    void errorFocusesTheFieldAtFault_data();
    void errorFocusesTheFieldAtFault();
    void errorKeepsTheFormStill();
    void serviceAddressIsChecked_data();
    void serviceAddressIsChecked();
    void usedAddressIsRememberedForTheNextStart(); // and the choice of "Remember me"
    void badgeNamesTheChosenService_data();
    void badgeNamesTheChosenService();
    void rememberedSessionSignsInAtTheNextStart();
    void aSessionKeptElsewhereIsNotTakenUp_data();
    void aSessionKeptElsewhereIsNotTakenUp();
    void endedSessionAsksForThePassword();
    void aResumeWithoutConnectionIsTriedAgain_data();
    void aResumeWithoutConnectionIsTriedAgain();
    void withoutSecretStoreSaysSoOnce();
    void signInWithoutRememberForgetsTheKeptSession();
    void logoutAsksFirst_data();
    void logoutAsksFirst();
    void questionBoxKeys_data();
    void questionBoxKeys();

private:
    // With a store, the window is also given a place to keep sessions, from which it may sign in
    // by itself; without one, useSecretStore() is not called.
    void openWindow(MemorySecretStore* store = nullptr);
    // The device identifier of this data home (made by the first client of it).
    static QString installation() { return ApiClient().deviceId(); }
    void routeSignIn(const QString& username);
    bool signIn(bool remember);
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& method, const QByteArray& path) const;

    std::unique_ptr<IsolatedAppData> home_;
    FakeHttpServer server_;
    std::unique_ptr<MainWindow> window_;
    // Pointers into the current window. They are stale from window_.reset() until the next
    // openWindow(), and so is page_.
    WindowParts w_;
    AuthPage* page_ = nullptr;
};

// Runs once, before the first init(). The application identity comes first because Qt derives the
// standard data paths from it, and the server must be listening before init() can read its origin.
void TestSignInPage::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY(server_.listen());
}

// Runs before every data row. The new home holds no remembered account, address or "Remember me"
// choice, and the variable is set again because some tests change or unset it.
void TestSignInPage::init()
{
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    qputenv("KESTRUNE_SERVICE_URL", server_.origin().toUtf8());
    server_.reset();
}

// The window goes before the data home it was opened on. Dropping the home here also means that
// init() does not build the next one while the old one still exists, which plain assignment to the
// unique_ptr would do.
void TestSignInPage::cleanup()
{
    window_.reset();
    home_.reset();
}

// Opens a window over the current home_. For a restart, callers reset window_ first, since the
// assignment builds the new window before it destroys the old one. The store is handed over last,
// once w_ and page_ point at the new window.
void TestSignInPage::openWindow(MemorySecretStore* store)
{
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // QApplication::focusWidget() reports a widget only while a window of the application is
    // active, and several tests compare it.
    window_->activateWindow();
    w_ = WindowParts(*window_);
    page_ = qobject_cast<AuthPage*>(w_.authPage);
    if (store)
        window_->useSecretStore(store);
}

// Sets up a service that accepts any login: the login reply sets the session cookie, the account
// request names the user, and all other requests get an empty JSON list, so what the main page
// asks for after signing in is answered too.
void TestSignInPage::routeSignIn(const QString& username)
{
    server_.setRoute("POST", kLoginPath,
                     FakeHttpServer::Reply::json(200, QByteArray("{}")).withHeader("Set-Cookie", kCookie + "; Path=/"));
    server_.setRoute("GET", kMePath,
                     FakeHttpServer::Reply::json(200, QJsonDocument(QJsonObject{{"username", username}}).toJson()));
    server_.setDefaultReply(FakeHttpServer::Reply::json(200, QByteArray("[]")));
}

// Fills in the form and presses the button as a user would, then waits for the main page. It
// returns false when the page has not changed within the default wait of qWaitFor, so callers wrap
// it in QVERIFY.
bool TestSignInPage::signIn(bool remember)
{
    w_.usernameInput->setText(QStringLiteral("dana"));
    w_.passwordInput->setText(QStringLiteral("secret"));
    w_.rememberCheck->setChecked(remember);
    QTest::mouseClick(w_.primaryButton, Qt::LeftButton);
    return QTest::qWaitFor([this] { return w_.pageStack->currentWidget() == w_.mainPage; });
}

// Needs an open window, because the device identifier to compare with comes from w_.api. A window
// reopened over the same data home has the same identifier, so its requests are counted together
// with those from before the restart unless the log is cleared.
QList<FakeHttpServer::Request> TestSignInPage::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    QList<FakeHttpServer::Request> found;
    // Only this window's: a late request of an earlier test's window carries another device.
    for (const FakeHttpServer::Request& request : server_.requests())
        if (request.method == method && request.path() == path
            && request.header("X-Device-Token") == w_.api->deviceId().toUtf8())
            found.append(request);
    return found;
}

void TestSignInPage::focusStartsInTheUserName()
{
    openWindow();
    QTRY_COMPARE(QApplication::focusWidget(), w_.usernameInput);
    // isHidden() asks about the panel itself, where a negated isVisible() would also hold if
    // merely a parent were not shown.
    QVERIFY(page_->advancedPanel->isHidden());
}

void TestSignInPage::returnOnRememberMeSignsIn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("remember");
    QTest::newRow("Return, box checked") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter, box unchecked") << int(Qt::Key_Enter) << false;
}

void TestSignInPage::returnOnRememberMeSignsIn()
{
    QFETCH(int, key);
    QFETCH(bool, remember);
    routeSignIn(QStringLiteral("dana"));
    openWindow();
    w_.usernameInput->setText(QStringLiteral("dana"));
    w_.passwordInput->setText(QStringLiteral("secret"));
    w_.rememberCheck->setChecked(remember);
    w_.rememberCheck->setFocus();
    // Platforms mark the keypad's Enter with the keypad modifier, so the simulated key carries it
    // as well; a handler that insisted on no modifiers would fail the second row.
    QTest::keyClick(w_.rememberCheck, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_COMPARE(w_.pageStack->currentWidget(), w_.mainPage);
    // The key signed in; it did not toggle the box.
    QCOMPARE(w_.rememberCheck->isChecked(), remember);
    // One request exactly: the key must not sign in twice, for instance once through the box and
    // once through the form.
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 1);
    QCOMPARE(requestsTo("POST", kLoginPath).first().json().object().value("rememberMe").toBool(), remember);
}

void TestSignInPage::lastAccountIsOfferedAfterSignOutAndRestart()
{
    routeSignIn(QStringLiteral("dana"));
    openWindow();
    auto* title = w_.authPage->findChild<QLabel*>(QStringLiteral("authTitle"));
    QVERIFY(title);
    // Nobody has signed in here yet.
    QCOMPARE(title->text(), en(Texts::authTitleFirst));
    QVERIFY(w_.usernameInput->text().isEmpty());
    QVERIFY(signIn(false));

    // Answers the logout question in place of a user. No answer is set here, and the logout goes
    // through, with the page already changed when the signal returns.
    MessageBoxes::Recorder boxes;
    emit qobject_cast<ProfileFooter*>(w_.sideFooter)->logoutRequested();
    QCOMPARE(w_.pageStack->currentWidget(), w_.authPage);
    for (const char* when : {"after sign-out", "after a restart"}) {
        QCOMPARE(title->text(), en(Texts::authTitle));
        QVERIFY2(w_.usernameInput->text() == QLatin1String("dana"), when);
        QVERIFY(w_.passwordInput->text().isEmpty());
        // The name is filled in already, so the focus moves on to the password; with an empty name
        // it starts in the user name, as focusStartsInTheUserName() checks.
        QTRY_COMPARE(QApplication::focusWidget(), w_.passwordInput);
        // The first pass ends with the restart that the second pass then examines. The title label
        // belonged to the old window, so it has to be looked up again.
        window_.reset();
        openWindow();
        title = w_.authPage->findChild<QLabel*>(QStringLiteral("authTitle"));
    }
}

// The field column does double duty: it names the widget expected to take the focus, and together
// with loginStatus it decides whether a password is typed.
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
    // With status 0 this reply goes unused, because the page is pointed at the closed port instead
    // of server_.
    server_.setRoute("POST", kLoginPath,
                     FakeHttpServer::Reply::json(loginStatus, QByteArray(R"({"message":"Wrong password"})")));
    openWindow();
    w_.usernameInput->setText(username);
    // The password stays empty in the "no password" row alone (field "password", status 200).
    // "Refused password" has the same field but status 401, so "pw" is typed and the refusal has
    // to come from the service.
    w_.passwordInput->setText(field == QLatin1String("password") && loginStatus == 200 ? QString()
                                                                                       : QStringLiteral("pw"));
    // An empty address leaves the field as the window filled it, that is with the origin of
    // server_ from the environment.
    if (!address.isEmpty())
        page_->serviceInput->setText(address);
    // Focus where a user would leave it: on the button they pressed.
    w_.primaryButton->setFocus();
    QTest::mouseClick(w_.primaryButton, Qt::LeftButton);
    // Missing input is found on the spot, but a refusal or a failed connection arrives later
    // through the event loop, hence the waiting form for all rows. The button must come back as
    // well, or the user could not try again.
    QTRY_VERIFY(w_.authError->isVisible());
    QTRY_VERIFY(w_.primaryButton->isEnabled());

    QWidget* expected = field == QLatin1String("username")   ? static_cast<QWidget*>(w_.usernameInput)
                        : field == QLatin1String("password") ? static_cast<QWidget*>(w_.passwordInput)
                                                             : static_cast<QWidget*>(page_->serviceInput);
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    if (field == QLatin1String("service")) {
        // The address field sits in a panel that starts out hidden, and a hidden field cannot take
        // the focus, so the error has to open the panel too.
        QVERIFY(page_->advancedPanel->isVisible());
        // Nothing answered: the address in words, the reason on the line below.
        if (loginStatus == 0)
            QVERIFY2(w_.authError->text().startsWith(
                         pick(Texts::serviceUnreachable, page_->language()).arg(address, QString()))
                         && !w_.authError->text().endsWith(QLatin1Char('\n')),
                     qPrintable(w_.authError->text()));
    }
}

// Compares geometry before, during and after an error. The first pass leaves the name empty and is
// held to the layout at opening; the second uses a refused address and is held to the layout
// measured after the panel is closed.
void TestSignInPage::errorKeepsTheFormStill()
{
    openWindow();
    const QRect before = w_.primaryButton->geometry();
    const QRect ghostBefore = w_.ghostButton->geometry();
    // A one-line error and one of two lines (the longest the page gives itself).
    for (const QString& address : {QString(), QStringLiteral("http://chat.example.org")}) {
        page_->serviceInput->setText(address.isEmpty() ? server_.origin() : address);
        // Gives both passes the same starting layout, with the panel closed, before the button's
        // place is measured.
        page_->setAdvancedShown(false);
        const QRect shown = w_.primaryButton->geometry();
        w_.usernameInput->setText(address.isEmpty() ? QString() : QStringLiteral("dana"));
        w_.passwordInput->setText(QStringLiteral("pw"));
        QTest::mouseClick(w_.primaryButton, Qt::LeftButton);
        // No waiting is needed: both errors are found in the form itself, before any request.
        QVERIFY(w_.authError->isVisible());
        // Layout changes are posted as events. Without handling them here the geometry read next
        // would still be the old one, and a form that moves would pass.
        QApplication::processEvents();
        QCOMPARE(w_.primaryButton->geometry(), address.isEmpty() ? before : shown);
        if (address.isEmpty())
            QCOMPARE(w_.ghostButton->geometry(), ghostBefore);
        // Taking the error away must leave the form in place just as showing it did.
        page_->clearError();
        QApplication::processEvents();
        QCOMPARE(w_.primaryButton->geometry(), address.isEmpty() ? before : shown);
    }
}

void TestSignInPage::serviceAddressIsChecked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain http to a remote host") << "http://chat.example.org" << en(Texts::serviceAddressPlainRemote);
    QTest::newRow("a path") << "https://chat.example.org/api" << en(Texts::serviceAddressNotOrigin);
    // Loopback excuses plain http, as the origin of server_ shows, but no other scheme.
    QTest::newRow("another scheme") << "ftp://127.0.0.1" << en(Texts::serviceAddressNotHttps);
    QTest::newRow("not an address") << "chat server" << en(Texts::serviceAddressInvalid);
    QTest::newRow("empty") << "" << en(Texts::serviceAddressInvalid);
}

// The address is checked before anything goes out, so the message is there as soon as the click
// returns. The short wait afterwards gives a request sent by mistake time to reach the server and
// be counted.
void TestSignInPage::serviceAddressIsChecked()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    openWindow();
    page_->serviceInput->setText(address);
    w_.usernameInput->setText(QStringLiteral("dana"));
    w_.passwordInput->setText(QStringLiteral("secret"));
    QTest::mouseClick(w_.primaryButton, Qt::LeftButton);
    QCOMPARE(w_.authError->text(), message);
    QVERIFY(w_.primaryButton->isEnabled());
    // Nothing was sent anywhere, and the client still talks to the address it had.
    QTest::qWait(50);
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 0);
    QCOMPARE(w_.api->baseUrl(), server_.origin());
}

void TestSignInPage::usedAddressIsRememberedForTheNextStart()
{
    // Without the environment variable the built-in address is offered first.
    qunsetenv("KESTRUNE_SERVICE_URL");
    openWindow();
    QCOMPARE(page_->serviceInput->text(), ServiceUrl::buildTimeOrigin());
    routeSignIn(QStringLiteral("dana"));
    page_->setAdvancedShown(true);
    // The trailing slash is accepted and dropped: the client and the preferences both end up with
    // the bare origin. An address with a real path, such as /api, is refused.
    page_->serviceInput->setText(server_.origin() + QStringLiteral("/"));
    QVERIFY(!w_.rememberCheck->isChecked());
    QVERIFY(signIn(true));
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 1);
    QCOMPARE(w_.api->baseUrl(), server_.origin());
    QCOMPARE(Preferences().serviceAddress(), server_.origin());

    window_.reset();
    // The environment variable is still unset, so the used address can come back only from what
    // the first window stored in this data home.
    openWindow();
    QCOMPARE(page_->serviceInput->text(), server_.origin());
    QCOMPARE(w_.api->baseUrl(), server_.origin());
    // And the box as it was left.
    QVERIFY(w_.rememberCheck->isChecked());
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

// Nothing has to listen at these addresses, since nobody signs in; the badge follows the text of
// the field alone.
void TestSignInPage::badgeNamesTheChosenService()
{
    QFETCH(QString, address);
    QFETCH(QString, badge);
    qputenv("KESTRUNE_SERVICE_URL", address.toUtf8());
    openWindow();
    QCOMPARE(page_->badgeText->text(), badge);
    // Typing another address changes it; a half-typed one leaves the address in force.
    page_->serviceInput->setText(QStringLiteral("https://other.example.org"));
    QCOMPARE(page_->badgeText->text(), QStringLiteral("End-to-end encrypted · TLS 1.3"));
    page_->serviceInput->setText(QStringLiteral("http://127.0.0.1:1"));
    QCOMPARE(page_->badgeText->text(), QStringLiteral("End-to-end encrypted · local connection"));
    // This text has no host, so the badge falls back to the address from the environment. In the
    // https row it turns from "local connection" back to "TLS 1.3", although the last complete
    // address typed was a local one.
    page_->serviceInput->setText(QStringLiteral("https://"));
    QCOMPARE(page_->badgeText->text(), badge);
    // The first entry of the language box is Swedish. The comparison stops at the separator
    // because the words after it depend on the service of the row.
    w_.langCombo->setCurrentIndex(0);
    QVERIFY(page_->badgeText->text().startsWith(QStringLiteral("End-to-end-krypterat · ")));
}

void TestSignInPage::rememberedSessionSignsInAtTheNextStart()
{
    MemorySecretStore store;
    routeSignIn(QStringLiteral("dana"));
    openWindow(&store);
    QVERIFY(signIn(true));
    // The key joins the service origin with the installation, so a session is found again only for
    // the same address and the same data home. It is taken now, while the window and its client
    // exist.
    const QString key = SessionKeeper::keyFor(server_.origin(), w_.api->installationId());
    // The stored secret ends each cookie with a line break. The tests that put a session into the
    // store themselves leave it out.
    QTRY_COMPARE(store.secrets.value(key), kCookie + '\n');

    // The next start: no password, the kept session checked with the service first.
    window_.reset();
    // The restarted window carries the same device identifier, so without this the login request
    // of the first window would be counted as its own.
    server_.clearRequests();
    openWindow(&store);
    QTRY_COMPARE(w_.pageStack->currentWidget(), w_.mainPage);
    QCOMPARE(window_->state().myUsername, QStringLiteral("dana"));
    QVERIFY(requestsTo("POST", kLoginPath).isEmpty());
    const QList<FakeHttpServer::Request> checks = requestsTo("GET", kMePath);
    // Guards the first() below, which must not be called on an empty list. The first check already
    // has to carry the kept cookie.
    QVERIFY(!checks.isEmpty());
    QVERIFY(checks.first().header("Cookie").contains(kCookie));

    // Signing out deletes it.
    MessageBoxes::Recorder boxes;
    emit qobject_cast<ProfileFooter*>(w_.sideFooter)->logoutRequested();
    QCOMPARE(w_.pageStack->currentWidget(), w_.authPage);
    QTRY_VERIFY(store.secrets.isEmpty());
}

void TestSignInPage::aSessionKeptElsewhereIsNotTakenUp_data()
{
    QTest::addColumn<bool>("olderClient");
    // Another data home of the same desktop user, with a device of its own.
    QTest::newRow("another installation") << false;
    // Kept for the address alone: whose it was cannot be told.
    QTest::newRow("an older client's entry") << true;
}

// Both rows leave a session in the store that this window must not use: one under a key without an
// installation, the other under the key of a different installation.
void TestSignInPage::aSessionKeptElsewhereIsNotTakenUp()
{
    QFETCH(bool, olderClient);
    MemorySecretStore store;
    routeSignIn(QStringLiteral("dana"));
    if (olderClient) {
        store.secrets.insert(SessionKeeper::legacyKeyFor(server_.origin()), kCookie);
    } else {
        openWindow(&store);
        QVERIFY(signIn(true));
        // Saving has to be finished before the window closes, or the store would be empty and
        // there would be nothing to leave alone.
        QTRY_VERIFY(store.secrets.contains(SessionKeeper::keyFor(server_.origin(), w_.api->installationId())));
        window_.reset();
        // The other installation: the same desktop user and keyring, another device identifier.
        QFile identifier(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                             .filePath(QStringLiteral("device_id.txt")));
        QVERIFY(identifier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file's content becomes the device identifier at the next start, which the comparison
        // after openWindow() confirms before anything else is judged.
        identifier.write("second-installation");
        identifier.close();
    }
    server_.clearRequests();
    openWindow(&store);
    QCOMPARE(w_.api->deviceId(), olderClient ? installation() : QStringLiteral("second-installation"));
    // Time for a mistaken resume to show itself, as a changed page or as a request to the account
    // path.
    QTest::qWait(100);
    QCOMPARE(w_.pageStack->currentWidget(), w_.authPage);
    QVERIFY(requestsTo("GET", kMePath).isEmpty());
    QVERIFY(w_.primaryButton->isEnabled());
    // Its own sign-in keeps its own session, and an older client's entry goes.
    QVERIFY(signIn(true));
    QTRY_VERIFY(store.secrets.contains(SessionKeeper::keyFor(server_.origin(), w_.api->installationId())));
    QVERIFY(!store.secrets.contains(SessionKeeper::legacyKeyFor(server_.origin())));
    // The older client's entry is replaced, which leaves one. The other installation's entry is
    // not this window's to delete, so it stays beside the new one, which makes two.
    QCOMPARE(store.secrets.size(), olderClient ? 1 : 2);
}

void TestSignInPage::endedSessionAsksForThePassword()
{
    MemorySecretStore store;
    // Calling installation() before any window is open creates the identifier of this data home,
    // so the key here is the one the window will look up.
    store.secrets.insert(SessionKeeper::keyFor(server_.origin(), installation()), kCookie);
    server_.setRoute("GET", kMePath, FakeHttpServer::Reply::json(401, QByteArray(R"({"message":"Not signed in"})")));
    openWindow(&store);
    QTRY_VERIFY(w_.authError->isVisible());
    QCOMPARE(w_.authError->text(), en(Texts::sessionEnded));
    QCOMPARE(w_.pageStack->currentWidget(), w_.authPage);
    QVERIFY(w_.primaryButton->isEnabled());
    QTRY_VERIFY(store.secrets.isEmpty());
    // The client has to drop the cookie too; removing it from the store alone would leave the
    // ended session in use until the program closes.
    QVERIFY(w_.api->serviceCookies().isEmpty());
    // Nobody has signed in from this data home, so there is no name to offer and the focus stays
    // in the user name.
    QCOMPARE(QApplication::focusWidget(), w_.usernameInput);
}

void TestSignInPage::aResumeWithoutConnectionIsTriedAgain_data()
{
    QTest::addColumn<bool>("addressChanged");
    QTest::newRow("the service comes") << false;
    // The kept session is never sent to another service.
    QTest::newRow("another address chosen meanwhile") << true;
}

void TestSignInPage::aResumeWithoutConnectionIsTriedAgain()
{
    QFETCH(bool, addressChanged);
    // A port nobody listens on yet: the connection is refused.
    quint16 port = 0;
    {
        // The system picks a free port, and the probe gives it up at the end of the block, so
        // connections are refused until the late server takes it over.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    qputenv("KESTRUNE_SERVICE_URL", origin.toUtf8());
    MemorySecretStore store;
    store.secrets.insert(SessionKeeper::keyFor(origin, installation()), kCookie);
    openWindow(&store);
    QTRY_VERIFY(w_.authError->isVisible());
    QVERIFY2(w_.authError->text().startsWith(QStringLiteral("The session could not be resumed yet: ")),
             qPrintable(w_.authError->text()));
    QVERIFY(w_.primaryButton->isEnabled());
    // No answer is not a refusal: the kept session stays for the next attempt, whereas the 401 in
    // endedSessionAsksForThePassword() deletes it.
    QCOMPARE(store.secrets.size(), 1);

    // The service comes: the session opens by itself, without a password.
    FakeHttpServer late;
    late.setRoute("GET", kMePath, FakeHttpServer::Reply::json(200, QByteArray(R"({"username":"dana"})")));
    late.setDefaultReply(FakeHttpServer::Reply::json(200, QByteArray("[]")));
    QVERIFY(late.listen(port));
    if (addressChanged) {
        // This server would accept the session check, so a resume sent to the new address by
        // mistake would open the main page and appear in its request log.
        routeSignIn(QStringLiteral("dana"));
        w_.api->setBaseUrl(server_.origin());
        // Past the first wait: nothing goes anywhere.
        QTest::qWait(1500);
        QCOMPARE(w_.pageStack->currentWidget(), w_.authPage);
        QVERIFY(requestsTo("GET", kMePath).isEmpty());
        QVERIFY(late.requests().isEmpty());
        return;
    }
    // The retry comes from a timer of the program, so it gets ten seconds rather than the usual
    // five of the QTRY macros.
    QTRY_COMPARE_WITH_TIMEOUT(w_.pageStack->currentWidget(), w_.mainPage, 10000);
    QCOMPARE(window_->state().myUsername, QStringLiteral("dana"));
    window_.reset();
}

void TestSignInPage::withoutSecretStoreSaysSoOnce()
{
    MessageBoxes::Recorder boxes;
    MemorySecretStore store;
    store.available = false;
    routeSignIn(QStringLiteral("dana"));
    openWindow(&store);
    // Said on the sign-in page, under the box, before anyone signs in; never in a box.
    QTRY_VERIFY(page_->rememberNote->isVisible());
    QCOMPARE(page_->rememberNote->text(), en(Texts::sessionNotRememberable));
    QVERIFY(!w_.rememberCheck->isEnabled());
    // The box is disabled, so this passes false and leaves it as a user would have to.
    QVERIFY(signIn(w_.rememberCheck->isEnabled()));
    QTest::qWait(50);
    QVERIFY(boxes.shown().isEmpty());
    QVERIFY(store.secrets.isEmpty());
    // The box no longer promises what it cannot keep; the line is there after a sign-out too.
    emit qobject_cast<ProfileFooter*>(w_.sideFooter)->logoutRequested();
    QVERIFY(!w_.rememberCheck->isEnabled());
    QVERIFY(!w_.rememberCheck->isChecked());
    QCOMPARE(w_.rememberCheck->toolTip(), en(Texts::sessionNotRememberable));
    QVERIFY(page_->rememberNote->isVisible());
    QVERIFY(signIn(w_.rememberCheck->isEnabled()));
    QTest::qWait(50);
    // Still empty although a logout was asked about in between: questions are recorded under
    // asked(), notices under shown().
    QVERIFY(boxes.shown().isEmpty());
}

void TestSignInPage::signInWithoutRememberForgetsTheKeptSession()
{
    MemorySecretStore store;
    // A session kept from before that the service no longer knows is of no matter here:
    // this start is told nothing is kept for the address it uses.
    store.secrets.insert(SessionKeeper::keyFor(QStringLiteral("https://other.example.org"), installation()), "x=1");
    routeSignIn(QStringLiteral("dana"));
    openWindow(&store);
    QVERIFY(signIn(true));
    QTRY_VERIFY(store.secrets.contains(SessionKeeper::keyFor(server_.origin(), installation())));
    MessageBoxes::Recorder boxes;
    emit qobject_cast<ProfileFooter*>(w_.sideFooter)->logoutRequested();
    QVERIFY(signIn(false));
    QTest::qWait(50);
    // Only the entry of the address in use is gone. The other one has the same installation in its
    // key but another origin, so it must survive.
    QVERIFY(!store.secrets.contains(SessionKeeper::keyFor(server_.origin(), installation())));
    QVERIFY(store.secrets.contains(SessionKeeper::keyFor(QStringLiteral("https://other.example.org"), installation())));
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
    // Taken before the question, so that a change of the number afterwards shows that the client
    // ended its session.
    const quint64 session = w_.api->sessionGeneration();
    emit qobject_cast<ProfileFooter*>(w_.sideFooter)->logoutRequested();
    QCOMPARE(boxes.asked().size(), 1);
    QCOMPARE(boxes.asked().first().text, en(Texts::confirmLogout));
    QCOMPARE(boxes.asked().first().confirm, en(Texts::confirmLogoutButton));
    // Compared without waiting: the page changes while the signal is being handled, not when the
    // service has answered the logout request, which is waited for at the end.
    QCOMPARE(w_.pageStack->currentWidget(), confirmed ? w_.authPage : w_.mainPage);
    QCOMPARE(window_->state().myUsername.isEmpty(), confirmed);
    // The session ends only when confirmed.
    QCOMPARE(w_.api->sessionGeneration() != session, confirmed);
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
    // A real box, built directly instead of being answered by a Recorder, so that its own key
    // handling is what gets tested.
    QMessageBox* box = MessageBoxes::buildQuestion(
        nullptr, {QStringLiteral("Log out?"), QStringLiteral("Log out"), QStringLiteral("Cancel")});
    // Becomes null once the box is deleted. The test does not delete it, so the last check proves
    // that the box does so itself after it is answered.
    QPointer<QMessageBox> guard(box);
    QAbstractButton* clicked = nullptr;
    connect(box, &QMessageBox::buttonClicked, this, [&clicked](QAbstractButton* button) { clicked = button; });
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // Keys go to whatever has the focus, as from a keyboard, and to the box itself if nothing has.
    // Escape counts as a click too: QMessageBox clicks its escape button, so buttonClicked names
    // questionCancel.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(box),
                    Qt::Key(key));
    QTRY_VERIFY(clicked);
    QCOMPARE(clicked->objectName(), confirmed ? QStringLiteral("questionConfirm") : QStringLiteral("questionCancel"));
    QTRY_VERIFY(!guard);
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// below for the program to link.
QTEST_MAIN(TestSignInPage)
#include "test_signinpage.moc"
