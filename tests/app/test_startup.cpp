// Start-up: identity, the start language decision, the first-run dialog and
// the exit codes, with the preference store in a temporary folder.
#include "app/commandline.h"
#include "app/languageselectdialog.h"
#include "app/startup.h"
#include "chat/preferences.h"
#include "tests/support/isolatedappdata.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
// Runs the start-up path inside the test process, on the one QApplication that QTEST_MAIN creates.
// Startup::run() and a dialog's exec() block, so each test first plants a timer that acts as the
// user once the event loop turns, then makes the blocking call and compares what the timer noted.
// Settings are the state shared between steps: init() empties them before each test and each data
// row, and a test writes the language key itself when it needs a stored choice. The identity has
// to be set before the first default-constructed QSettings, because that decides which store it
// opens.
const QString kLanguageKey = QStringLiteral("language");

// Runs `action` once the modal dialog (or the window) of a blocking call is up.
QTimer* whenTopLevelAppears(std::function<bool()> action)
{
    // The application owns the timer, so it outlives this function and ticks in whichever event
    // loop is running, a modal dialog's included. Actions that capture locals by reference must be
    // finished before those locals go out of scope.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        // The action is tried again at each tick until it returns true. Returning false therefore
        // means "not yet" or "more to come", and deleteLater() lets the running callback finish
        // before the timer goes.
        if (action())
            poll->deleteLater();
    });
    poll->start(10);
    return poll;
}

// Finds a button of the dialog by the end of its text, so anything shown before the language name
// does not matter. The object name is shared by the language buttons and cannot tell them apart.
// Returns null when none matches, which the caller has to check.
QPushButton* languageButton(LanguageSelectDialog& dialog, const QString& label)
{
    const auto buttons = dialog.findChildren<QPushButton*>(QStringLiteral("langBtn"));
    for (QPushButton* button : buttons) {
        if (button->text().endsWith(label))
            return button;
    }
    return nullptr;
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void applicationIdentity();
    void commandLineInfo_data();
    void commandLineInfo();
    void startLanguageDecision_data();
    void startLanguageDecision();
    void languageClickStoresChoiceAndAccepts_data();
    void languageClickStoresChoiceAndAccepts();
    void escapeChoosesTheDefaultLanguage();
    void escapedFirstRunOpensTheWindowInTheDefaultLanguage();
    void storedLanguageOpensWindowWithoutDialog_data();
    void storedLanguageOpensWindowWithoutDialog();
    void languageChosenInTheWindowOpensTheNextStart_data();
    void languageChosenInTheWindowOpensTheNextStart();
    void refusedServiceAddressExitsBeforeAnyWindow_data();
    void refusedServiceAddressExitsBeforeAnyWindow();

private:
    // Lives as long as the test object, so the temporary settings folder is there for all the
    // tests, not for one alone.
    IsolatedAppData appData_;
};

void TestStartup::initTestCase()
{
    // Never the real user's store: ini files in a temporary folder, on every platform.
    QVERIFY(appData_.isValid());
    // QSettings without arguments takes its organization and application from the application
    // object, so this comes before the check of the file name below.
    Startup::setApplicationIdentity();
    QVERIFY(QSettings().fileName().startsWith(appData_.settingsPath()));
}

void TestStartup::init()
{
    // Runs before every data row as well, so a language stored by one row cannot answer the
    // question for the next.
    QSettings().clear();
    qunsetenv("KESTRUNE_SERVICE_URL");
    // The window looks for a kept session: on this bus there is no secret store.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-test-bus");
}

void TestStartup::cleanup() { qunsetenv("KESTRUNE_SERVICE_URL"); }

void TestStartup::applicationIdentity()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kestrune"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Kestrune"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Kestrune"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
    // Qt builds this path from the organization and then the application name, which are the same
    // here; hence the doubled folder.
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                .endsWith(QStringLiteral("Kestrune/Kestrune")));
}

// What `kestrune ARGS` prints and exits with before any application object exists.
void TestStartup::commandLineInfo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("printed"); // empty: the client starts
    const QString version = QString::fromStdString(CommandLine::versionText());
    const QString usage = QString::fromStdString(CommandLine::usageText());
    QTest::newRow("no arguments") << QStringList{} << QString();
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    // An option Qt itself will handle, with its value, must not hide a later one that prints
    // information.
    QTest::newRow("-h after a Qt option") << QStringList{"-platform", "offscreen", "-h"} << usage;
    QTest::newRow("the first one wins") << QStringList{"--version", "--help"} << version;
    QTest::newRow("only Qt options") << QStringList{"-style", "fusion"} << QString();
    // Only a whole argument counts: a longer word that begins with a known option starts the
    // client.
    QTest::newRow("look-alike") << QStringList{"--versions"} << QString();
}

void TestStartup::commandLineInfo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, printed);
    // Holds the bytes that argv points to, so it has to live until infoText() has returned. The
    // first entry is the program name, as in a real argument list.
    std::vector<QByteArray> storage{QByteArrayLiteral("kestrune")};
    for (const QString& a : arguments)
        storage.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& a : storage)
        argv.push_back(a.constData());
    // argv has no closing null pointer here, so the count alone bounds the list: two for a single
    // option, the program name included.
    const std::optional<std::string> info = CommandLine::infoText(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(info.has_value(), !printed.isEmpty());
    if (info)
        QCOMPARE(QString::fromStdString(*info), printed);
    QCOMPARE(QString::fromStdString(CommandLine::versionText()),
             QStringLiteral("kestrune %1\n").arg(QCoreApplication::applicationVersion()));
}

void TestStartup::startLanguageDecision_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<int>("index");

    QTest::newRow("en") << true << QStringLiteral("en") << false << 1;
    QTest::newRow("sv") << true << QStringLiteral("sv") << false << 0;
    // Only the exact text "en" selects English. Any other stored value, even an empty one, counts
    // as a choice already made and gives index 0 without asking.
    QTest::newRow("upper-case EN") << true << QStringLiteral("EN") << false << 0;
    QTest::newRow("empty text") << true << QString() << false << 0;
    QTest::newRow("en with a space") << true << QStringLiteral("en ") << false << 0;
    // The index is not compared in this row, because there is no decision to take it from.
    QTest::newRow("missing key") << false << QString() << true << -1;
}

void TestStartup::startLanguageDecision()
{
    QFETCH(bool, stored);
    QFETCH(QString, value);
    QFETCH(bool, asks);
    QFETCH(int, index);

    if (stored) {
        QSettings writer;
        writer.setValue(kLanguageKey, value);
        writer.sync();
    }
    const std::optional<Language> decision = Preferences::storedLanguage();
    QCOMPARE(!decision.has_value(), asks);
    if (decision)
        QCOMPARE(languageIndex(*decision), index);
    // An unexpected value is never rewritten.
    QCOMPARE(QSettings().contains(kLanguageKey), stored);
    if (stored)
        QCOMPARE(QSettings().value(kLanguageKey).toString(), value);
}

void TestStartup::languageClickStoresChoiceAndAccepts_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("index");

    QTest::newRow("English") << QStringLiteral("English") << QStringLiteral("en") << 1;
    QTest::newRow("Svenska") << QStringLiteral("Svenska") << QStringLiteral("sv") << 0;
}

void TestStartup::languageClickStoresChoiceAndAccepts()
{
    QFETCH(QString, label);
    QFETCH(QString, code);
    QFETCH(int, index);

    LanguageSelectDialog dialog;
    QPushButton* button = languageButton(dialog, label);
    QVERIFY(button);
    // exec() blocks, so the click is queued first and delivered once the dialog's own event loop
    // runs.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.languageIndex, index);
    QCOMPARE(QSettings().value(kLanguageKey).toString(), code);
    QCOMPARE(Preferences::storedLanguage(), std::optional<Language>(languageFromIndex(index)));
}

void TestStartup::escapeChoosesTheDefaultLanguage()
{
    LanguageSelectDialog dialog;
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(dialog.size(), QSize(420, 300));
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    // Escape normally rejects a QDialog. Here it must accept and store the default, so that the
    // next start finds a language and does not ask again.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.languageIndex, 0);
    QCOMPARE(QSettings().value(kLanguageKey).toString(), QStringLiteral("sv"));
}

void TestStartup::escapedFirstRunOpensTheWindowInTheDefaultLanguage()
{
    bool sawDialog = false;
    QString buttonText;
    whenTopLevelAppears([&] {
        if (auto* dialog = qobject_cast<LanguageSelectDialog*>(QApplication::activeModalWidget())) {
            sawDialog = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
            // The dialog is only the first stop: the timer has to go on ticking until the main
            // window is visible.
            return false;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (!window || !window->isVisible())
                continue;
            // Read while the window is up, since run() ends after the quit and the checks come
            // later.
            buttonText = WindowParts(*window).primaryButton->text();
            QCoreApplication::quit();
            return true;
        }
        return false;
    });
    QCOMPARE(Startup::run(*qApp), 0);
    QVERIFY(sawDialog);
    QCOMPARE(buttonText, QStringLiteral("Logga in"));
    QCOMPARE(QSettings().value(kLanguageKey).toString(), QStringLiteral("sv"));
}

void TestStartup::storedLanguageOpensWindowWithoutDialog_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("signInText");

    QTest::newRow("en") << QStringLiteral("en") << 1 << QStringLiteral("Sign in");
    QTest::newRow("sv") << QStringLiteral("sv") << 0 << QStringLiteral("Logga in");
}

void TestStartup::storedLanguageOpensWindowWithoutDialog()
{
    QFETCH(QString, value);
    QFETCH(int, index);
    QFETCH(QString, signInText);

    QSettings().setValue(kLanguageKey, value);
    bool sawDialog = false;
    int comboIndex = -1;
    QString buttonText;
    whenTopLevelAppears([&] {
        // Sticky: a dialog seen at one tick stays recorded even if it is gone at the next.
        sawDialog = sawDialog || qobject_cast<LanguageSelectDialog*>(QApplication::activeModalWidget());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (!window || !window->isVisible())
                continue;
            comboIndex = WindowParts(*window).langCombo->currentIndex();
            buttonText = WindowParts(*window).primaryButton->text();
            QCoreApplication::quit();
            return true;
        }
        return false;
    });
    QCOMPARE(Startup::run(*qApp), 0);
    QVERIFY(!sawDialog);
    QCOMPARE(comboIndex, index);
    QCOMPARE(buttonText, signInText);
    QCOMPARE(QSettings().value(kLanguageKey).toString(), value);
}

void TestStartup::languageChosenInTheWindowOpensTheNextStart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("chosen");

    QTest::newRow("Svenska to English") << QStringLiteral("sv") << 1;
    QTest::newRow("English to Svenska") << QStringLiteral("en") << 0;
}

void TestStartup::languageChosenInTheWindowOpensTheNextStart()
{
    QFETCH(QString, stored);
    QFETCH(int, chosen);

    QSettings().setValue(kLanguageKey, stored);
    // Each start runs the real path: the stored language read, the window shown
    // in it; `atWindow` acts on the window, then the run ends.
    bool sawDialog = false;
    const auto start = [&](const std::function<void(MainWindow&)>& atWindow) {
        // The callback is copied into the action, while the flag is shared by reference, so a
        // dialog in either of the two starts is caught.
        whenTopLevelAppears([&sawDialog, atWindow] {
            sawDialog = sawDialog || qobject_cast<LanguageSelectDialog*>(QApplication::activeModalWidget());
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<MainWindow*>(w);
                if (!window || !window->isVisible())
                    continue;
                atWindow(*window);
                QCoreApplication::quit();
                return true;
            }
            return false;
        });
        return Startup::run(*qApp);
    };

    QCOMPARE(start([chosen](MainWindow& window) { WindowParts(window).langCombo->setCurrentIndex(chosen); }), 0);
    int comboIndex = -1;
    // Begins as the opposite of what is expected, so the comparison cannot pass unless the second
    // start really set it: with chosen 1 it begins as index 0.
    Language language = languageFromIndex(1 - chosen);
    QCOMPARE(start([&](MainWindow& window) {
                 comboIndex = WindowParts(window).langCombo->currentIndex();
                 language = window.language();
             }),
             0);
    QVERIFY(!sawDialog);
    QCOMPARE(comboIndex, chosen);
    QCOMPARE(language, languageFromIndex(chosen));
    QCOMPARE(Preferences::storedLanguage(), std::optional<Language>(languageFromIndex(chosen)));
}

void TestStartup::refusedServiceAddressExitsBeforeAnyWindow_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::newRow("plain http to a remote host") << QByteArray("http://kestrune.example");
    QTest::newRow("not a URL") << QByteArray("::nonsense::");
}

void TestStartup::refusedServiceAddressExitsBeforeAnyWindow()
{
    QFETCH(QByteArray, origin);
    qputenv("KESTRUNE_SERVICE_URL", origin);
    // Should a dialog come up after all, dismiss it so the failure shows instead of a hang.
    bool sawDialog = false;
    // The guarded pointer becomes null if the timer deletes itself, so the delete further down is
    // valid whether or not a dialog was ever seen.
    QPointer<QTimer> poll = whenTopLevelAppears([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return false;
        sawDialog = true;
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    });
    QCOMPARE(Startup::run(*qApp), Startup::kExitServiceUrlRefused);
    // A refused start shows no dialog, so the timer may still be running; it must go before the
    // local flag it refers to does.
    delete poll.data();
    QVERIFY(!sawDialog);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// These tests show widgets and therefore need a full QApplication, which this macro creates; the
// guiless variant gives only a QCoreApplication.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
