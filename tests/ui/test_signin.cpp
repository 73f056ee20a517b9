// The sign-in page against a scripted service: refusals, what is sent, the
// busy state, failures, and what the window does once the user's data arrives.
#include "app/startup.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"
#include "ui/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// These numbers serve as the window's language argument and as the index of the language combo box
// (busyWhileInFlight() passes them to setCurrentIndex()), so they must keep the order of the
// combo's entries.
constexpr int kSwedish = 0;
constexpr int kEnglish = 1;
// Short enough that a silent service gives up within the test, long enough for loopback.
constexpr int kShortTransferTimeoutMs = 300;

// Each path is used both to set the server's answers and to filter the recorded requests, so one
// constant keeps the two sides equal.
const QByteArray kLoginPath = "/api/auth/login";
const QByteArray kRegisterPath = "/api/auth/register";
const QByteArray kMePath = "/api/me";
const QByteArray kDeviceKeyPath = "/api/chat/device-key";
const QByteArray kMyDeviceKeysPath = "/api/chat/device-keys/me";
const QByteArray kConversationsPath = "/api/chat/conversations";
const QByteArray kSearchPath = "/api/users/search";

// The ways a user can submit the page. Return in either field counts as a sign-in; only the
// create-account button registers.
enum class Trigger { SignInButton, ReturnInUsername, ReturnInPassword, CreateAccountButton };

// The expected wording of a text in one language. Whatever is not kEnglish yields the Swedish
// text, and the bytes are read as UTF-8 so that å, ä and ö compare equal to what the widgets show.
QString pick(const TextPair& pair, int language) { return QString::fromUtf8(language == kEnglish ? pair.en : pair.sv); }

FakeHttpServer::Reply okJson(const QByteArray& body = "{}") { return FakeHttpServer::Reply::json(200, body); }

// The body that kMePath answers with. The name in it is the service's spelling, which may differ
// from what was typed on the page.
QJsonObject userObject(const QString& username) { return QJsonObject{{QStringLiteral("username"), username}}; }

} // namespace

// addColumn() and QFETCH carry values through Qt's meta-type system, so the enum has to be
// declared to it. The macro belongs at global scope, which is why it stands after the anonymous
// namespace.
Q_DECLARE_METATYPE(Trigger)

class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase() runs once, while init() and cleanup() run around each data row. A row
    // therefore starts with a fresh data directory, a reset server and no window.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row
    // of that table. Renaming one without the other breaks the pair.
    void refusesMissingFields_data();
    void refusesMissingFields();
    void sendsTrimmedNameAndPasswordAsTyped_data();
    void sendsTrimmedNameAndPasswordAsTyped();
    void busyWhileInFlight_data();
    void busyWhileInFlight();
    void registrationSignsInWithRememberOff();
    void registrationThenFailedSignIn_data();
    void registrationThenFailedSignIn();
    void failureShowsMessageOnSignInPage_data();
    void failureShowsMessageOnSignInPage();
    void unreadableUserDataLeavesSignInRetryable();
    void silentServiceEndsInAnError_data();
    void silentServiceEndsInAnError();
    void errorHiddenByEditOrNextAttempt_data();
    void errorHiddenByEditOrNextAttempt();
    void userDataOpensMainPage_data();
    void userDataOpensMainPage();
    void repeatedUserDataKeepsOneTimerAndClosesConversation();
    void ownKeysRequestedAgainAfterRegistration();
    void refusedKeyRegistrationIsLoggedOnly();
    void unwritableDataDirectoryStillSignsIn();

private:
    // Has to come before trigger(), flushRequests() and the request filters: they use the window
    // or the device identifier that it stores.
    void openWindow(int language);
    // Gives every step of a successful sign-in an answer. A test that wants one step to differ
    // overrides that route afterwards.
    void routeSignedIn(const QString& username);
    void type(QLineEdit* field, const QString& text);
    // Performs one submission of the page by real mouse or key events on the current window.
    void trigger(Trigger how);
    // Whether the request came from this test's window (by its device identifier).
    bool isOwn(const FakeHttpServer::Request& request) const;
    // Takes the index that the server's requestReceived signal delivers.
    bool isOwn(int index) const;
    // This test's requests so far, all of them or those with this method and path.
    QList<FakeHttpServer::Request> ownRequests() const;
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& method, const QByteArray& path) const;
    // Sends a request that changes nothing in the window and waits for it, so
    // that anything the window sent before it has reached the server too.
    bool flushRequests();
    // Checks that the sign-in page is shown, usable and labelled with its plain texts. The error
    // label is left to the caller, since some tests expect it shown and others hidden.
    void verifyIdleAuthPage(int language);

    // A data directory per test function, so each window has its own device
    // identifier and requests of an earlier window can be told apart.
    std::unique_ptr<IsolatedAppData> home_;
    // Identifier of the open window, empty while there is none. isOwn() then matches no request at
    // all.
    QString deviceId_;
    // One server for the whole run: it starts listening in initTestCase(), and init() only resets
    // its script, so the address put in the environment stays the one in use. It is declared
    // before window_, so the window is destroyed first.
    FakeHttpServer server_;
    std::unique_ptr<MainWindow> window_;
};

// The identity is set first because the application name is part of the data path that init()
// checks. The service address goes into the environment before any window exists, as each window
// is expected to take it from there.
void TestSignIn::initTestCase()
{
    Startup::setApplicationIdentity();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kestrune"));
    QVERIFY(server_.listen());
    qputenv("KESTRUNE_SERVICE_URL", server_.origin().toUtf8());
}

void TestSignIn::init()
{
    // Drops what the previous row scripted, such as silence or a failing route, so that it cannot
    // leak into this one.
    server_.reset();
    // The previous installation goes first, so that its HOME comes back before the next one is set.
    home_.reset();
    // Without the reset above, this assignment would construct the new directory while the old one
    // still existed and destroy the old one afterwards.
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    // Guards the user's real data: if the standard location did not lie under the temporary home,
    // the windows would read and write key files elsewhere.
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(home_->homePath()));
}

// Runs after a failed row too. A failed check leaves the test function early, past its own
// disconnect(), so the handlers are removed here before the window goes; otherwise they would
// still act on the next row's requests.
void TestSignIn::cleanup()
{
    disconnect(&server_, nullptr, this, nullptr);
    window_.reset();
    deviceId_.clear();
}

// Opens the window and waits until it is exposed, so that the events of trigger() reach visible
// widgets. Anything the server should do from the first request on must be scripted before the
// submission.
void TestSignIn::openWindow(int language)
{
    window_ = std::make_unique<MainWindow>(language);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Proves that the window talks to the fake server and not to a built-in address.
    QCOMPARE(window_->serviceClient().baseUrl(), server_.origin());
    // Read from the client, not from a file, so it also works when the data directory cannot be
    // written (see unwritableDataDirectoryStillSignsIn()).
    deviceId_ = window_->serviceClient().deviceId();
    QVERIFY(!deviceId_.isEmpty());
}

// Scripts the sign-in, the user's data, the key registration, the list of own keys and the
// conversations. Own keys come back as an object with an empty list, conversations as a bare
// array. Groups are left unrouted, so that request gets the fixture's 404.
void TestSignIn::routeSignedIn(const QString& username)
{
    server_.setRoute("POST", kLoginPath, okJson());
    server_.setRoute("GET", kMePath, FakeHttpServer::Reply::json(200, QJsonDocument(userObject(username))));
    server_.setRoute("POST", kDeviceKeyPath, okJson());
    server_.setRoute("GET", kMyDeviceKeysPath, okJson(R"({"keys":[]})"));
    server_.setRoute("GET", kConversationsPath, okJson("[]"));
}

void TestSignIn::type(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
    QCOMPARE(field->text(), text);
}

// The events are delivered synchronously, so whatever the page does at once, such as refusing
// empty fields, has happened when this returns. Replies from the server need the event loop and
// arrive later. A disabled control ignores its event, so callers that submit twice wait until the
// page is usable again.
void TestSignIn::trigger(Trigger how)
{
    const WindowParts w(*window_);
    switch (how) {
    case Trigger::SignInButton:
        QTest::mouseClick(w.primaryButton, Qt::LeftButton);
        break;
    case Trigger::ReturnInUsername:
        QTest::keyClick(w.usernameInput, Qt::Key_Return);
        break;
    case Trigger::ReturnInPassword:
        QTest::keyClick(w.passwordInput, Qt::Key_Return);
        break;
    case Trigger::CreateAccountButton:
        QTest::mouseClick(w.ghostButton, Qt::LeftButton);
        break;
    }
}

bool TestSignIn::isOwn(const FakeHttpServer::Request& request) const
{
    // The identifier is tested for being empty first, because an empty one would equal an empty
    // header value and claim requests that carry no token.
    return !deviceId_.isEmpty() && request.header("X-Device-Token") == deviceId_.toUtf8();
}

bool TestSignIn::isOwn(int index) const { return isOwn(server_.requests().at(index)); }

// Filters the server's log without changing its order, so at(0) is the first request of this
// window and last() the newest. The result is a copy and does not grow; tests that wait call this
// again on each poll.
QList<FakeHttpServer::Request> TestSignIn::ownRequests() const
{
    QList<FakeHttpServer::Request> found;
    for (const FakeHttpServer::Request& request : server_.requests()) {
        if (isOwn(request))
            found.append(request);
    }
    return found;
}

QList<FakeHttpServer::Request> TestSignIn::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    QList<FakeHttpServer::Request> found;
    for (const FakeHttpServer::Request& request : ownRequests()) {
        if (request.method == method && request.path() == path)
            found.append(request);
    }
    return found;
}

// Needed wherever a test claims that something was not sent: without a later request seen to
// arrive, an empty log could just mean that it is too early. The search itself counts as one of
// the window's own requests. Returns false if it does not arrive within the default wait.
bool TestSignIn::flushRequests()
{
    // Unrouted, the search gets the fixture's 404, and a failed search changes nothing.
    const qsizetype before = requestsTo("GET", kSearchPath).size();
    window_->serviceClient().searchUsers(QStringLiteral("flush"));
    return QTest::qWaitFor([&] { return requestsTo("GET", kSearchPath).size() > before; });
}

void TestSignIn::verifyIdleAuthPage(int language)
{
    const WindowParts w(*window_);
    QCOMPARE(w.pageStack->currentWidget(), w.authPage);
    QVERIFY(w.primaryButton->isEnabled());
    QVERIFY(w.ghostButton->isEnabled());
    QVERIFY(w.usernameInput->isEnabled());
    QVERIFY(w.passwordInput->isEnabled());
    QCOMPARE(w.primaryButton->text(), pick(Texts::signInButton, language));
    QCOMPARE(w.ghostButton->text(), pick(Texts::createAccountButton, language));
}

// The expected texts are written out here instead of being taken from Texts, so a change of
// wording shows up as a failure. English differs between signing in ("your username") and
// registering ("a username"); Swedish uses one sentence for both.
void TestSignIn::refusesMissingFields_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<Trigger>("how");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    const QString svText = QStringLiteral("Fyll i användarnamn och lösenord.");
    const QString signInEn = QStringLiteral("Please enter your username and password.");
    const QString registerEn = QStringLiteral("Please enter a username and password.");

    QTest::newRow("sign in, both empty, sv") << kSwedish << Trigger::SignInButton << ""
                                             << "" << svText;
    QTest::newRow("sign in, both empty, en") << kEnglish << Trigger::SignInButton << ""
                                             << "" << signInEn;
    // A name of spaces and tabs counts as missing, while the password is filled in so that only
    // the name can cause the refusal. A password of spaces is accepted, see the next table.
    QTest::newRow("sign in, blank name, en") << kEnglish << Trigger::SignInButton << " \t  "
                                             << "secret" << signInEn;
    QTest::newRow("sign in, empty password, sv") << kSwedish << Trigger::SignInButton << "alice"
                                                 << "" << svText;
    QTest::newRow("Return in password, empty password, en") << kEnglish << Trigger::ReturnInPassword << "alice"
                                                            << "" << signInEn;
    QTest::newRow("register, both empty, sv") << kSwedish << Trigger::CreateAccountButton << ""
                                              << "" << svText;
    QTest::newRow("register, blank name, en") << kEnglish << Trigger::CreateAccountButton << "   "
                                              << "secret" << registerEn;
    QTest::newRow("register, empty password, en") << kEnglish << Trigger::CreateAccountButton << "alice"
                                                  << "" << registerEn;
    QTest::newRow("register, empty password, sv") << kSwedish << Trigger::CreateAccountButton << "alice"
                                                  << "" << svText;
}

// The refusal is made by the window alone, so it is checked right after trigger() without waiting.
void TestSignIn::refusesMissingFields()
{
    QFETCH(int, language);
    QFETCH(Trigger, how);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, expected);

    openWindow(language);
    const WindowParts w(*window_);
    w.usernameInput->setText(username);
    w.passwordInput->setText(password);
    trigger(how);

    QVERIFY(w.authError->isVisible());
    QCOMPARE(w.authError->text(), expected);
    // Nothing was disabled and nothing was sent.
    verifyIdleAuthPage(language);
    // The flush is the only request allowed. Had the refused attempt sent a sign-in or a
    // registration, the count would be 2.
    QVERIFY(flushRequests());
    QCOMPARE(ownRequests().size(), 1);
}

// The name loses the whitespace around it and the password loses nothing: "  alice  " with "  pass
// word  " is sent as "alice" with "  pass word  ". The password column is therefore also the
// expected value, and only the name needs a second column.
void TestSignIn::sendsTrimmedNameAndPasswordAsTyped_data()
{
    QTest::addColumn<Trigger>("how");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("sentName");

    QTest::newRow("button, spaces around both") << Trigger::SignInButton << "  alice  "
                                                << "  pass word  " << false << kLoginPath << "alice";
    QTest::newRow("button, password only spaces") << Trigger::SignInButton << "alice"
                                                  << "   " << false << kLoginPath << "alice";
    QTest::newRow("button, remember ticked") << Trigger::SignInButton << "alice"
                                             << "pw" << true << kLoginPath << "alice";
    QTest::newRow("Return in name, tab around name") << Trigger::ReturnInUsername << "\talice "
                                                     << "pw " << false << kLoginPath << "alice";
    // Capitals in the name are sent as typed; lower case appears only in the name recorded from
    // the service's answer, see userDataOpensMainPage().
    QTest::newRow("Return in password signs in, never registers") << Trigger::ReturnInPassword << "Alice"
                                                                  << " pw" << true << kLoginPath << "Alice";
    QTest::newRow("register, spaces around both") << Trigger::CreateAccountButton << "  bob "
                                                  << " pw  " << false << kRegisterPath << "bob";
    QTest::newRow("register, password only spaces") << Trigger::CreateAccountButton << "bob"
                                                    << "  " << true << kRegisterPath << "bob";
}

void TestSignIn::sendsTrimmedNameAndPasswordAsTyped()
{
    QFETCH(Trigger, how);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(QByteArray, path);
    QFETCH(QString, sentName);

    // With no reply coming, the attempt stops at its first request, so exactly one is there to
    // inspect and no follow-up request or error can interfere.
    server_.setSilent(true);
    openWindow(kEnglish);
    const WindowParts w(*window_);
    w.usernameInput->setText(username);
    w.passwordInput->setText(password);
    w.rememberCheck->setChecked(remember);
    trigger(how);

    QTRY_COMPARE(ownRequests().size(), 1);
    const FakeHttpServer::Request request = ownRequests().last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), path);
    const QJsonObject body = request.json().object();
    QCOMPARE(body.value(QStringLiteral("username")).toString(), sentName);
    QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
    // The checkbox is compared for sign-ins only. What a registration does with a ticked box is
    // covered by registrationSignsInWithRememberOff().
    if (path == kLoginPath) {
        // toBool() gives false for a missing or non-boolean value too, so without this check the
        // rows with remember off would pass even if the field were left out.
        QVERIFY(body.value(QStringLiteral("rememberMe")).isBool());
        QCOMPARE(body.value(QStringLiteral("rememberMe")).toBool(), remember);
    }
    QVERIFY(w.authError->isHidden());
}

// The first four rows hold the very first request; the last two let the sign-in through and hold
// the request for the user's data. Both languages appear because the button texts change while
// busy.
void TestSignIn::busyWhileInFlight_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<Trigger>("how");
    // Sign-in answered, the user's data not yet: the page stays busy.
    QTest::addColumn<bool>("awaitingUserData");

    QTest::newRow("sign in, sv") << kSwedish << Trigger::SignInButton << false;
    QTest::newRow("sign in, en") << kEnglish << Trigger::SignInButton << false;
    QTest::newRow("register, sv") << kSwedish << Trigger::CreateAccountButton << false;
    QTest::newRow("register, en") << kEnglish << Trigger::CreateAccountButton << false;
    QTest::newRow("awaiting user data, en") << kEnglish << Trigger::SignInButton << true;
    QTest::newRow("awaiting user data, sv") << kSwedish << Trigger::ReturnInPassword << true;
}

void TestSignIn::busyWhileInFlight()
{
    QFETCH(int, language);
    QFETCH(Trigger, how);
    QFETCH(bool, awaitingUserData);

    if (awaitingUserData) {
        // Connected before the window exists. That works because isOwn() reads deviceId_ when the
        // signal comes, and openWindow() has stored it before trigger() sends the sign-in.
        server_.setRoute("POST", kLoginPath, okJson());
        // The sign-in is answered; everything after it waits.
        connect(&server_, &FakeHttpServer::requestReceived, this, [this](int index) {
            if (isOwn(index))
                server_.setSilent(true);
        });
    } else {
        server_.setSilent(true);
    }
    openWindow(language);
    const WindowParts w(*window_);
    w.usernameInput->setText(QStringLiteral("alice"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(how);

    const bool registering = how == Trigger::CreateAccountButton;
    // Two requests when the user's data is awaited, the answered sign-in and the unanswered
    // kMePath; otherwise one. Reaching the count means that the page is in the state to be
    // examined.
    QTRY_COMPARE(ownRequests().size(), awaitingUserData ? 2 : 1);
    if (awaitingUserData)
        QCOMPARE(ownRequests().last().path(), kMePath);
    disconnect(&server_, nullptr, this, nullptr);

    for (QWidget* control : {static_cast<QWidget*>(w.primaryButton), static_cast<QWidget*>(w.ghostButton),
                             static_cast<QWidget*>(w.usernameInput), static_cast<QWidget*>(w.passwordInput)})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    // Only the fields and the two buttons are locked; remember-me and language stay usable during
    // an attempt.
    QVERIFY(w.rememberCheck->isEnabled());
    QVERIFY(w.langCombo->isEnabled());
    // The primary button shows the signing-in text during a registration too; only the other
    // button tells the two cases apart.
    QCOMPARE(w.primaryButton->text(), pick(Texts::signingIn, language));
    QCOMPARE(w.ghostButton->text(), pick(registering ? Texts::creatingAccount : Texts::createAccountButton, language));
    QCOMPARE(w.pageStack->currentWidget(), w.authPage);

    // A switch of language puts the plain texts back; the controls stay disabled.
    const int other = language == kEnglish ? kSwedish : kEnglish;
    // The combo index equals the language constant, and the texts change within this call, so the
    // checks can follow directly.
    w.langCombo->setCurrentIndex(other);
    QCOMPARE(w.primaryButton->text(), pick(Texts::signInButton, other));
    QCOMPARE(w.ghostButton->text(), pick(Texts::createAccountButton, other));
    QVERIFY(!w.primaryButton->isEnabled());
    QVERIFY(!w.ghostButton->isEnabled());
    QVERIFY(!w.usernameInput->isEnabled());
    QVERIFY(!w.passwordInput->isEnabled());
}

// A registration leads to a sign-in with the same trimmed name and untouched password, but with
// rememberMe false although the box is ticked. The box keeps its tick.
void TestSignIn::registrationSignsInWithRememberOff()
{
    server_.setRoute("POST", kRegisterPath, okJson(R"({"username":"carol"})"));
    // Registration is answered; the sign-in that follows it is held.
    connect(&server_, &FakeHttpServer::requestReceived, this, [this](int index) {
        if (isOwn(index))
            server_.setSilent(true);
    });
    openWindow(kEnglish);
    const WindowParts w(*window_);
    w.usernameInput->setText(QStringLiteral("  carol "));
    w.passwordInput->setText(QStringLiteral(" pw "));
    w.rememberCheck->setChecked(true);
    trigger(Trigger::CreateAccountButton);

    QTRY_COMPARE(ownRequests().size(), 2);
    disconnect(&server_, nullptr, this, nullptr);
    const QList<FakeHttpServer::Request> requests = ownRequests();
    QCOMPARE(requests.at(0).path(), kRegisterPath);
    QCOMPARE(requests.at(1).path(), kLoginPath);
    const QJsonObject body = requests.at(1).json().object();
    QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral("carol"));
    QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral(" pw "));
    // As in the test above, the type is checked first, since a missing field would also read as
    // false.
    QVERIFY(body.value(QStringLiteral("rememberMe")).isBool());
    QCOMPARE(body.value(QStringLiteral("rememberMe")).toBool(), false);
    QVERIFY(w.rememberCheck->isChecked());

    // The automatic sign-in runs with the page enabled and its plain texts.
    verifyIdleAuthPage(kEnglish);
    QVERIFY(w.authError->isHidden());
}

void TestSignIn::registrationThenFailedSignIn_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("sv") << kSwedish;
    QTest::newRow("en") << kEnglish;
}

void TestSignIn::registrationThenFailedSignIn()
{
    QFETCH(int, language);

    // Answers with 201 where the previous test uses 200: both count as a successful registration.
    server_.setRoute("POST", kRegisterPath, FakeHttpServer::Reply::json(201, R"({"username":"dave"})"));
    server_.setRoute("POST", kLoginPath, FakeHttpServer::Reply::json(401, R"({"message":"Sign-in is closed"})"));
    openWindow(language);
    const WindowParts w(*window_);
    w.usernameInput->setText(QStringLiteral("dave"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(Trigger::CreateAccountButton);

    QTRY_VERIFY(w.authError->isVisible());
    // This refusal is not one of the phrases the page translates, so it is quoted inside the
    // sentence of the page's language, with the service's words filled in for the placeholder.
    QCOMPARE(w.authError->text(), pick(Texts::serviceOwnWords, Language(language)).arg("Sign-in is closed"));
    verifyIdleAuthPage(language);
    // The automatic sign-in is tried once and not repeated, and the name stays unrecorded because
    // no user data ever arrived.
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 1);
    QVERIFY(window_->state().myUsername.isEmpty());
}

// Each row makes one path fail; the other steps succeed through routeSignedIn(). The rows differ
// in how the text is found: words in "message" or "error" are quoted, known phrases are
// translated, and failures of the client's own making have their own texts.
void TestSignIn::failureShowsMessageOnSignInPage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<Trigger>("how");
    QTest::addColumn<QByteArray>("failingPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("registration refused")
        << kEnglish << Trigger::CreateAccountButton << kRegisterPath << 409
        << QByteArray(R"({"message":"Username already taken"})") << "The service said: “Username already taken”";
    QTest::newRow("registration refused, sv")
        << kSwedish << Trigger::CreateAccountButton << kRegisterPath << 400
        << QByteArray(R"({"error":"Ogiltigt namn"})") << "Tjänsten svarade: ”Ogiltigt namn”";
    // The service's words it is known to use, in the page's language.
    QTest::newRow("sign-in refused, sv") << kSwedish << Trigger::SignInButton << kLoginPath << 401
                                         << QByteArray(R"({"message":"Invalid username or password."})")
                                         << "Fel användarnamn eller lösenord.";
    QTest::newRow("name taken, sv") << kSwedish << Trigger::CreateAccountButton << kRegisterPath << 409
                                    << QByteArray(R"({"message":"That user name is taken."})")
                                    << "Användarnamnet är upptaget.";
    // Failures of the user's data are expected without the quoting sentence: the bare words of the
    // service, or "Unknown error" when the body, here {}, has none.
    QTest::newRow("user data refused after a good sign-in")
        << kEnglish << Trigger::SignInButton << kMePath << 401 << QByteArray(R"({"error":"Not signed in"})")
        << "Not signed in";
    QTest::newRow("user data fails with a server error, sv")
        << kSwedish << Trigger::ReturnInPassword << kMePath << 500 << QByteArray("{}") << "Unknown error";
    // Answers the client refuses, in the page's language.
    QTest::newRow("user data not an object") << kEnglish << Trigger::SignInButton << kMePath << 200 << QByteArray("[1]")
                                             << pick(Texts::serviceAnswerUnreadable, kEnglish);
    QTest::newRow("user data not json, sv") << kSwedish << Trigger::ReturnInUsername << kMePath << 200
                                            << QByteArray("<html>") << pick(Texts::serviceAnswerUnreadable, kSwedish);
    // 307 and 308 tell a client to repeat the same method and body at another address, which here
    // would pass the password on. The client refuses, and the status becomes part of the text.
    QTest::newRow("sign-in redirected, sv")
        << kSwedish << Trigger::SignInButton << kLoginPath << 307 << QByteArray("{}")
        << pick(Texts::serviceRedirectRefused, kSwedish).arg(307);
    QTest::newRow("registration redirected")
        << kEnglish << Trigger::CreateAccountButton << kRegisterPath << 308 << QByteArray("{}")
        << pick(Texts::serviceRedirectRefused, kEnglish).arg(308);
    // The service's own words are shown as they are, never as markup.
    QTest::newRow("rich text in a refusal")
        << kEnglish << Trigger::SignInButton << kLoginPath << 401
        << QByteArray(R"({"message":"<b>bold</b><img src=x>"})") << "The service said: “<b>bold</b><img src=x>”";
}

void TestSignIn::failureShowsMessageOnSignInPage()
{
    QFETCH(int, language);
    QFETCH(Trigger, how);
    QFETCH(QByteArray, failingPath);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    routeSignedIn(QStringLiteral("erin"));
    // Must follow routeSignedIn(), whose answer for this path it replaces. Only the user's data is
    // fetched with GET; signing in and registering are POST.
    server_.setRoute(failingPath == kMePath ? "GET" : "POST", failingPath, FakeHttpServer::Reply::json(status, body));
    openWindow(language);
    const WindowParts w(*window_);
    w.usernameInput->setText(QStringLiteral("erin"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(how);

    QTRY_VERIFY(w.authError->isVisible());
    QCOMPARE(w.authError->text(), expected);
    // In its automatic mode a QLabel renders text that looks like HTML, so the row with tags
    // depends on this format to show them literally.
    QCOMPARE(w.authError->textFormat(), Qt::PlainText);
    verifyIdleAuthPage(language);
    // A failed attempt must leave nothing of a signed-in state behind: no periodic refresh and no
    // recorded name.
    QVERIFY(!w.refreshTimer->isActive());
    QVERIFY(window_->state().myUsername.isEmpty());
    // A failure after a good sign-in is reported at once and does not start another sign-in.
    if (failingPath == kMePath)
        QCOMPARE(requestsTo("POST", kLoginPath).size(), 1);
}

// The sign-in succeeds but the user's data is an array instead of an object. The page must then
// return to its idle state, because a second Return would be ignored by a disabled field.
void TestSignIn::unreadableUserDataLeavesSignInRetryable()
{
    routeSignedIn(QStringLiteral("erin"));
    server_.setRoute("GET", kMePath, FakeHttpServer::Reply::json(200, "[]"));
    openWindow(kEnglish);
    const WindowParts w(*window_);
    w.usernameInput->setText(QStringLiteral("erin"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(Trigger::ReturnInPassword);
    QTRY_VERIFY(w.authError->isVisible());
    QTRY_COMPARE(requestsTo("GET", kMePath).size(), 1);

    // Return at once starts a new sign-in, which now succeeds.
    server_.setRoute("GET", kMePath, okJson(QJsonDocument(userObject(QStringLiteral("erin"))).toJson()));
    trigger(Trigger::ReturnInPassword);
    QTRY_COMPARE(w.pageStack->currentWidget(), w.mainPage);
    // One sign-in per attempt: the second starts from the beginning instead of only fetching the
    // user's data again.
    QCOMPARE(requestsTo("POST", kLoginPath).size(), 2);
    QCOMPARE(window_->state().myUsername, QStringLiteral("erin"));
}

void TestSignIn::silentServiceEndsInAnError_data()
{
    QTest::addColumn<Trigger>("how");
    QTest::newRow("sign in") << Trigger::SignInButton;
    QTest::newRow("register") << Trigger::CreateAccountButton;
}

// Whichever request is left hanging, the transfer timeout has to end the attempt like any other
// failure.
void TestSignIn::silentServiceEndsInAnError()
{
    QFETCH(Trigger, how);

    // A service that takes the request and never answers must not leave the page busy.
    server_.setSilent(true);
    openWindow(kEnglish);
    const WindowParts w(*window_);
    // The client belongs to the window, so this can only follow openWindow(), and it must precede
    // trigger() for the request to get the short limit. 300 ms lies well within the default wait
    // of the QTRY macros.
    w.api->setTransferTimeouts(kShortTransferTimeoutMs, kShortTransferTimeoutMs);
    w.usernameInput->setText(QStringLiteral("lena"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(how);
    // Seeing the request arrive first shows that the error comes from the missing answer and not
    // from a failed connection.
    QTRY_COMPARE(ownRequests().size(), 1);

    QTRY_VERIFY(w.authError->isVisible());
    QVERIFY(!w.authError->text().isEmpty());
    verifyIdleAuthPage(kEnglish);
}

// Without serviceError the fields stay empty and the page refuses by itself; with it, the server
// answers 401. The "sign in" and "register" actions need the filled fields of the service case,
// since an attempt with empty fields would be refused and show a new error at once.
void TestSignIn::errorHiddenByEditOrNextAttempt_data()
{
    // How the shown error is left: an edit of a field, or a new valid attempt.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("serviceError");

    QTest::newRow("typing in the name hides a refusal") << "edit name" << false;
    QTest::newRow("typing in the password hides a refusal") << "edit password" << false;
    QTest::newRow("typing in the name hides a service error") << "edit name" << true;
    QTest::newRow("typing in the password hides a service error") << "edit password" << true;
    QTest::newRow("signing in again hides a service error") << "sign in" << true;
    QTest::newRow("registering after a failed sign-in hides its error") << "register" << true;
}

void TestSignIn::errorHiddenByEditOrNextAttempt()
{
    QFETCH(QString, action);
    QFETCH(bool, serviceError);

    server_.setRoute("POST", kLoginPath, FakeHttpServer::Reply::json(401, R"({"message":"Invalid credentials"})"));
    server_.setRoute("POST", kRegisterPath, FakeHttpServer::Reply::json(409, R"({"message":"Taken"})"));
    openWindow(kEnglish);
    const WindowParts w(*window_);
    if (serviceError) {
        w.usernameInput->setText(QStringLiteral("frank"));
        w.passwordInput->setText(QStringLiteral("wrong"));
    }
    trigger(Trigger::SignInButton);
    QTRY_VERIFY(w.authError->isVisible());
    // The error and the end of the busy state belong together; a new attempt through a disabled
    // control would do nothing.
    QVERIFY(w.primaryButton->isEnabled());

    if (action == QLatin1String("sign in")) {
        trigger(Trigger::ReturnInPassword);
    } else if (action == QLatin1String("register")) {
        trigger(Trigger::CreateAccountButton);
    } else {
        QLineEdit* field = action == QLatin1String("edit password") ? w.passwordInput : w.usernameInput;
        field->setFocus();
        // A real key press, so the field changes the way it does for a user; the letter itself
        // does not matter.
        QTest::keyClick(field, Qt::Key_X);
    }
    // Checked before the event loop can deliver any reply to a new attempt.
    QVERIFY(w.authError->isHidden());
    // The text is cleared as well as hidden, so an old message cannot reappear if the label is
    // shown again.
    QVERIFY(w.authError->text().isEmpty());
}

// The service's name is trimmed and put in lower case, and the avatar takes at most its first two
// letters in capitals: "  Alice " becomes "alice" and "AL", while "b" gives just "B".
void TestSignIn::userDataOpensMainPage_data()
{
    QTest::addColumn<QString>("serviceName");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("initials");

    QTest::newRow("spaces and capitals") << "  Alice "
                                         << "alice"
                                         << "AL";
    QTest::newRow("one letter") << "b"
                                << "b"
                                << "B";
    QTest::newRow("two letters") << "Jo"
                                 << "jo"
                                 << "JO";
}

// Follows one sign-in to its end and checks what the arrival of the user's data changes: the page
// shown, the recorded name, the footer, the empty centre and the refresh timer.
void TestSignIn::userDataOpensMainPage()
{
    QFETCH(QString, serviceName);
    QFETCH(QString, recorded);
    QFETCH(QString, initials);

    routeSignedIn(serviceName);
    openWindow(kEnglish);
    const WindowParts w(*window_);
    w.usernameInput->setText(recorded);
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(Trigger::SignInButton);

    QTRY_COMPARE(w.pageStack->currentWidget(), w.mainPage);
    QCOMPARE(window_->state().myUsername, recorded);
    QCOMPARE(w.footerAvatar->text(), initials);
    QCOMPARE(w.myName->text(), recorded);
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(window_->state().currentPeer.isEmpty());
    QVERIFY(w.refreshTimer->isActive());
    QCOMPARE(w.refreshTimer->interval(), MainWindow::kRefreshIntervalMs);
    // The busy state ended, so the sign-in page is usable after a sign-out.
    QVERIFY(w.primaryButton->isEnabled());
    QVERIFY(w.ghostButton->isEnabled());
    QVERIFY(w.usernameInput->isEnabled());
    QVERIFY(w.passwordInput->isEnabled());
    QCOMPARE(w.primaryButton->text(), pick(Texts::signInButton, kEnglish));
    QVERIFY(w.authError->isHidden());
    // The lists of the main page are asked for.
    QTRY_VERIFY(!requestsTo("GET", kConversationsPath).isEmpty());
    // This path has no route and gets a 404; what counts is that the list was requested, and the
    // failure does not stop the test from passing.
    QTRY_VERIFY(!requestsTo("GET", "/api/groups").isEmpty());
}

void TestSignIn::repeatedUserDataKeepsOneTimerAndClosesConversation()
{
    routeSignedIn(QStringLiteral("grace"));
    // Replaces the empty list of routeSignedIn() with one conversation, so that there is an entry
    // to open.
    server_.setRoute("GET", kConversationsPath,
                     okJson(R"([{"peer":"heidi","text":"hi","encrypted":false,"createdAt":"2024-05-01T10:00:00Z"}])"));
    openWindow(kEnglish);
    const WindowParts w(*window_);
    w.usernameInput->setText(QStringLiteral("grace"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(Trigger::SignInButton);
    QTRY_COMPARE(w.pageStack->currentWidget(), w.mainPage);

    // Collects every running timer below the window that has the refresh interval. A second timer
    // created by a repeated arrival would show up here, whereas checking w.refreshTimer alone
    // would miss it.
    const auto activeRefreshTimers = [this] {
        QList<QTimer*> found;
        for (QTimer* timer : window_->findChildren<QTimer*>()) {
            if (timer->isActive() && timer->interval() == MainWindow::kRefreshIntervalMs)
                found.append(timer);
        }
        return found;
    };
    QCOMPARE(activeRefreshTimers(), QList<QTimer*>{w.refreshTimer});

    // Open the conversation from the list, then let the user's data arrive again.
    QTRY_COMPARE(w.dmList->count(), 1);
    QListWidgetItem* item = w.dmList->item(0);
    // Item views receive mouse events on their viewport, and visualItemRect() is in viewport
    // coordinates, so the click has to go there and not to the list widget itself.
    QTest::mouseClick(w.dmList->viewport(), Qt::LeftButton, {}, w.dmList->visualItemRect(item).center());
    QCOMPARE(window_->state().currentPeer, QStringLiteral("heidi"));
    QCOMPARE(w.centerStack->currentWidget(), w.chatPage);

    // The spy is created before the request so that it cannot miss the signal. Fetching directly
    // repeats the arrival without another sign-in.
    QSignalSpy meLoaded(w.api, &ApiClient::meLoaded);
    w.api->fetchMe();
    QVERIFY(meLoaded.wait());
    QCOMPARE(activeRefreshTimers(), QList<QTimer*>{w.refreshTimer});
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(window_->state().currentPeer.isEmpty());
}

// Checks the order of key steps: own keys are listed, the device's key is registered, then the
// list is requested a second time so that the window's state includes this device.
void TestSignIn::ownKeysRequestedAgainAfterRegistration()
{
    routeSignedIn(QStringLiteral("ivan"));
    openWindow(kEnglish);
    const WindowParts w(*window_);
    // The first own-keys reply lacks this device, as when it is answered
    // before the registration; once the key is registered the list has it.
    connect(&server_, &FakeHttpServer::requestReceived, this, [this](int index) {
        const FakeHttpServer::Request request = server_.requests().at(index);
        // Other requests, and those of an earlier window, must not change the list; only this
        // window's registration does.
        if (!isOwn(request) || request.path() != kDeviceKeyPath)
            return;
        // The key is taken from the registration itself, so the later comparison with the stored
        // file covers the whole way from disk to server and back.
        const QString key = request.json().object().value(QStringLiteral("publicKey")).toString();
        const QJsonArray keys{
            QJsonObject{{QStringLiteral("deviceId"), deviceId_}, {QStringLiteral("publicKeyBase64"), key}}};
        server_.setRoute("GET", kMyDeviceKeysPath,
                         FakeHttpServer::Reply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("keys"), keys}})));
    });

    w.usernameInput->setText(QStringLiteral("ivan"));
    w.passwordInput->setText(QStringLiteral("secret"));
    // Created before the submission, since registration happens during the sign-in and the signal
    // could otherwise be missed.
    QSignalSpy registered(w.api, &ApiClient::deviceKeyRegistered);
    trigger(Trigger::SignInButton);
    QTRY_COMPARE(w.pageStack->currentWidget(), w.mainPage);
    QTRY_COMPARE(registered.count(), 1);

    // The key sent is the stored public key, under this device's identifier.
    const QList<FakeHttpServer::Request> registrations = requestsTo("POST", kDeviceKeyPath);
    QCOMPARE(registrations.size(), 1);
    const QJsonObject body = registrations.first().json().object();
    QCOMPARE(body.value(QStringLiteral("deviceId")).toString(), deviceId_);
    QFile publicKeyFile(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                            .filePath(QStringLiteral("chat_public_key.b64")));
    QVERIFY(publicKeyFile.open(QIODevice::ReadOnly));
    // The file holds text; trimming removes a line end that would otherwise make the comparison
    // fail.
    const QString storedKey = QString::fromLatin1(publicKeyFile.readAll().trimmed());
    QVERIFY(!storedKey.isEmpty());
    QCOMPARE(body.value(QStringLiteral("publicKey")).toString(), storedKey);

    // The first request got the empty list and the second the one with this device, so the state
    // ends up with exactly one entry.
    QTRY_COMPARE(requestsTo("GET", kMyDeviceKeysPath).size(), 2);
    QTRY_COMPARE(window_->state().myDeviceKeys.size(), 1);
    const QJsonObject mine = window_->state().myDeviceKeys.first().toObject();
    QCOMPARE(mine.value(QStringLiteral("deviceId")).toString(), deviceId_);
    QCOMPARE(mine.value(QStringLiteral("publicKeyBase64")).toString(), storedKey);
    disconnect(&server_, nullptr, this, nullptr);
}

// The key registration is a side step of the sign-in: when it is refused, the user stays signed in
// on the main page and only a warning is logged.
void TestSignIn::refusedKeyRegistrationIsLoggedOnly()
{
    routeSignedIn(QStringLiteral("judy"));
    server_.setRoute("POST", kDeviceKeyPath, FakeHttpServer::Reply::json(400, R"({"message":"Bad key"})"));
    openWindow(kSwedish);
    const WindowParts w(*window_);
    QSignalSpy refused(w.api, &ApiClient::deviceKeyRegisterFailed);
    // Has to be set before the warning can be logged. It also works as a check, because Qt Test
    // fails the function if no message matching the pattern appears.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Device key registration failed: .*Bad key")));
    w.usernameInput->setText(QStringLiteral("judy"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(Trigger::SignInButton);

    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(w.pageStack->currentWidget(), w.mainPage);
    QVERIFY(w.refreshTimer->isActive());
    QCOMPARE(window_->state().myUsername, QStringLiteral("judy"));
}

void TestSignIn::unwritableDataDirectoryStillSignsIn()
{
    // A file where the data directory belongs: neither the key files nor the
    // device identifier can be written.
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Creates the parent directories only, leaving the last name free for the file that blocks it.
    // This must be done before openWindow(), since the window needs its device identifier from the
    // start.
    QVERIFY(QDir().mkpath(QFileInfo(dataDirectory).path()));
    QFile blocker(dataDirectory);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    routeSignedIn(QStringLiteral("karl"));
    openWindow(kEnglish);
    const WindowParts w(*window_);
    // The failed key pair is expected to be reported as this warning; without one the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Key pair error: ")));
    w.usernameInput->setText(QStringLiteral("karl"));
    w.passwordInput->setText(QStringLiteral("secret"));
    trigger(Trigger::SignInButton);

    QTRY_COMPARE(w.pageStack->currentWidget(), w.mainPage);
    QCOMPARE(window_->state().myUsername, QStringLiteral("karl"));
    QVERIFY(w.refreshTimer->isActive());
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    // One request for the own keys, not two: the second follows only a successful registration,
    // and without a key pair there is nothing to register.
    QTRY_COMPARE(requestsTo("GET", kMyDeviceKeysPath).size(), 1);
    // The flush makes the next check meaningful, as a registration sent earlier would have reached
    // the server by now.
    QVERIFY(flushRequests());
    QVERIFY(requestsTo("POST", kDeviceKeyPath).isEmpty());
    // The blocking file is still in place, so the conditions of the test held to the end and
    // nothing replaced it with a directory.
    QVERIFY(QFileInfo(dataDirectory).isFile());
}

// Supplies main() with an application object. The generated include after it is needed because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSignIn)
#include "test_signin.moc"
