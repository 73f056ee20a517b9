// The theme "System" in the window: the desktop portal's colour scheme at the
// start and its changes while running, on a session bus of the test's own;
// dark where nothing answers; Dark and Light never follow the desktop. And
// how Windows' personalisation value reads.
#include "tests/support/fakeportal.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/privatebus.h"
#include "ui/notify/colorscheme.h"
#include "ui/settings/appearancepage.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {
// Upper limit in milliseconds for each wait in heard(); a wait ends as soon as its condition
// holds.
constexpr int kWaitMs = 5000;
// heard() takes 1 as Dark, 2 as Light and every other number as Unknown. Under the theme System,
// Unknown is expected to look dark.
constexpr uint kNoPreference = 0;
constexpr uint kPrefersDark = 1;
constexpr uint kPrefersLight = 2;
} // namespace

// Most cases put a scheme into portal_, make a MainWindow, let heard() wait until the window's
// ColorScheme agrees, and then compare the window's state with it. Bus and portal are started once
// and shared, so portal_.scheme and portal_.reads carry over from case to case. A case therefore
// sets the scheme itself and counts reads from a number taken beforehand.
class TestSystemTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void followsTheDesktop_data();
    void followsTheDesktop();
    void choosingSystemTakesTheDesktopsScheme();
    void windowsPersonalisationValue_data();
    void windowsPersonalisationValue();

private:
    // The window's view of the portal has what the portal says (`readsBefore`:
    // the portal's reads before the window was made).
    bool heard(MainWindow& window, uint scheme, int readsBefore);

    // Members are destroyed in reverse order: the portal goes before the bus it was started on,
    // and userData_ last.
    std::unique_ptr<IsolatedAppData> userData_;
    PrivateBus bus_;
    FakePortal portal_;
};

void TestSystemTheme::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    QString why;
    // The bus has to run first, because the portal is started on its address. If a check fails
    // here, Qt Test runs none of the test functions.
    QVERIFY2(bus_.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
    QVERIFY(portal_.start(bus_.address()));
}

// Runs after each data row too, so a theme stored by one row can't reach the next;
// choosingSystemTakesTheDesktopsScheme() counts on the default, Dark.
void TestSystemTheme::cleanup() { QSettings().remove(QStringLiteral("preferences")); }

bool TestSystemTheme::heard(MainWindow& window, uint scheme, int readsBefore)
{
    // Looked up in the window's object tree, so the ColorScheme has to be a descendant of the
    // window.
    auto* colorScheme = window.findChild<ColorScheme*>();
    const ColorScheme::Preference wanted = scheme == kPrefersDark    ? ColorScheme::Preference::Dark
                                           : scheme == kPrefersLight ? ColorScheme::Preference::Light
                                                                     : ColorScheme::Preference::Unknown;
    if (wanted == ColorScheme::Preference::Unknown && colorScheme->preference() == wanted) {
        // An answer that changes nothing: once the portal was asked, a question
        // of this test's own on the same connection comes back after it.
        if (!QTest::qWaitFor([&] { return portal_.reads > readsBefore; }, kWaitMs))
            return false;
        QDBusMessage read = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        // The portal answers on this thread: the question is asked without blocking it.
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(read);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitMs))
            return false;
        // Handles what is still queued from the portal's earlier answer, so that a wrong change of
        // preference would show in the comparison below.
        QCoreApplication::processEvents();
        return colorScheme->preference() == wanted;
    }
    // Here the preference still has to change, and the change itself is the sign that the portal
    // was heard.
    return QTest::qWaitFor([&] { return colorScheme->preference() == wanted; }, kWaitMs);
}

void TestSystemTheme::followsTheDesktop_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<uint>("atStart");
    QTest::addColumn<bool>("darkAtStart");
    QTest::addColumn<uint>("later");
    QTest::addColumn<bool>("darkLater");
    const int system = int(Preferences::Theme::System);
    QTest::newRow("system, light, then dark") << system << kPrefersLight << false << kPrefersDark << true;
    QTest::newRow("system, dark, then light") << system << kPrefersDark << true << kPrefersLight << false;
    QTest::newRow("system, no preference, then light") << system << kNoPreference << true << kPrefersLight << false;
    QTest::newRow("system, light, then no preference") << system << kPrefersLight << false << kNoPreference << true;
    // In this row and the next the desktop starts with the opposite of the chosen theme, so a
    // window that followed it would fail at the first comparison.
    QTest::newRow("light whatever the desktop")
        << int(Preferences::Theme::Light) << kPrefersDark << false << kPrefersLight << false;
    QTest::newRow("dark whatever the desktop")
        << int(Preferences::Theme::Dark) << kPrefersLight << true << kPrefersDark << true;
}

void TestSystemTheme::followsTheDesktop()
{
    QFETCH(int, theme);
    QFETCH(uint, atStart);
    QFETCH(bool, darkAtStart);
    QFETCH(uint, later);
    QFETCH(bool, darkLater);
    Preferences().setTheme(Preferences::Theme(theme));
    portal_.scheme = atStart;

    // Taken before the window exists, since its making may already lead to a read; a later count
    // could leave heard() waiting for one more.
    const int reads = portal_.reads;
    MainWindow window(1);
    QVERIFY(heard(window, atStart, reads));
    QCOMPARE(window.state().darkTheme, darkAtStart);
    QCOMPARE(window.styleSheet(), Theme::styleSheet(darkAtStart));

    portal_.change(later);
    QVERIFY(heard(window, later, portal_.reads));
    QCOMPARE(window.state().darkTheme, darkLater);
    QCOMPARE(window.styleSheet(), Theme::styleSheet(darkLater));
}

// The window knows the light scheme while it still shows Dark. The portal changes nothing
// afterwards, so the click on System has to apply the preference already held.
void TestSystemTheme::choosingSystemTakesTheDesktopsScheme()
{
    portal_.scheme = kPrefersLight;
    const int reads = portal_.reads;
    MainWindow window(1);
    QVERIFY(heard(window, kPrefersLight, reads));
    QVERIFY(window.state().darkTheme); // Dark until chosen otherwise
    window.settings()->buildSettingsView(Language::English);
    window.settings()->appearancePage->themeButtons[AppearancePage::System]->click();
    QVERIFY(!window.state().darkTheme);
    QCOMPARE(window.preferences().theme(), Preferences::Theme::System);
    window.settings()->appearancePage->themeButtons[AppearancePage::Dark]->click();
    QVERIFY(window.state().darkTheme);
}

void TestSystemTheme::windowsPersonalisationValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("preference");
    // The value says whether apps use the light theme, hence 0 is dark and 1 is light.
    QTest::newRow("apps dark") << QVariant(0) << int(ColorScheme::Preference::Dark);
    QTest::newRow("apps light") << QVariant(1) << int(ColorScheme::Preference::Light);
    QTest::newRow("a value not known") << QVariant(2) << int(ColorScheme::Preference::Unknown);
    // A plain toInt() would give 0 for this text and for the empty QVariant below, which would
    // read as Dark; both have to stay Unknown.
    QTest::newRow("not a number") << QVariant(QStringLiteral("light")) << int(ColorScheme::Preference::Unknown);
    QTest::newRow("no value") << QVariant() << int(ColorScheme::Preference::Unknown);
}

void TestSystemTheme::windowsPersonalisationValue()
{
    QFETCH(QVariant, value);
    QFETCH(int, preference);
    QCOMPARE(int(ColorScheme::fromAppsUseLightTheme(value)), preference);
}

QTEST_MAIN(TestSystemTheme)
#include "test_systemtheme.moc"
