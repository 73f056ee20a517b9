// The user's choices in the preference store: defaults, a restart, values
// edited by hand, and the announcements the window follows.
#include "chat/preferences.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Each test starts from an empty store, because init clears it, and builds its Preferences
// afterwards. Without that, a value left by one row would decide the next.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storedValues_data();
    void storedValues();
    void choicesSurviveARestart();
    void onlyChangesAreAnnounced();

private:
    QTemporaryDir store_;
};

void TestPreferences::initTestCase()
{
    QVERIFY(store_.isValid());
    // All of this has to be set before the first QSettings is made. A default-constructed one
    // takes its names, format and folder from here, and would otherwise open the real settings of
    // whoever runs the test.
    QCoreApplication::setOrganizationName(QStringLiteral("KestruneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_preferences"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store_.path());
}

// Qt Test calls this before every test function and again before every data row.
void TestPreferences::init() { QSettings().clear(); }

// What a value found in the store reads as.
void TestPreferences::storedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("reads"); // "on", "off", or for the accent the colour

    const QString sendKey = Preferences::keyOf(Preferences::Switch::SendWithEnter);
    const QString dndKey = Preferences::keyOf(Preferences::Switch::DoNotDisturb);
    // An invalid QVariant means that nothing is written for the row. The two switches have
    // opposite defaults, so a fixed answer could not pass both rows.
    QTest::newRow("nothing stored: default on") << sendKey << QVariant() << "on";
    QTest::newRow("nothing stored: default off") << dndKey << QVariant() << "off";
    QTest::newRow("stored off") << sendKey << QVariant(false) << "off";
    QTest::newRow("stored on") << dndKey << QVariant(true) << "on";
    QTest::newRow("edited to a word: default") << sendKey << QVariant(QStringLiteral("yes")) << "on";
    // A QVariant of 1 would convert to true. Reading off shows that the number is not converted
    // and the default is used.
    QTest::newRow("edited to a number: default") << dndKey << QVariant(1) << "off";
    // The colour is accepted in upper case and read back in lower case.
    QTest::newRow("accent") << "preferences/appearance/accent" << QVariant(QStringLiteral("#5B8DEF")) << "#5b8def";
    // Text with style sheet syntax in it reads as no accent at all; the part that looks like a
    // colour is not picked out.
    QTest::newRow("accent that is a sheet")
        << "preferences/appearance/accent" << QVariant(QStringLiteral("red; background: url(x)")) << "";
    // A colour name is turned down too, although Qt itself would understand it.
    QTest::newRow("accent by name") << "preferences/appearance/accent" << QVariant(QStringLiteral("red")) << "";
}

void TestPreferences::storedValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, reads);
    if (stored.isValid())
        QSettings().setValue(key, stored);

    // Made after the value is stored, as it would be at a program start.
    const Preferences preferences;
    if (key.endsWith(QLatin1String("accent"))) {
        QCOMPARE(preferences.accent(), reads);
        return;
    }
    // The table uses just these two switches. A row for a third one needs its own case here, or it
    // would be checked as DoNotDisturb.
    const auto which = key == Preferences::keyOf(Preferences::Switch::SendWithEnter)
                           ? Preferences::Switch::SendWithEnter
                           : Preferences::Switch::DoNotDisturb;
    QCOMPARE(preferences.isOn(which), reads == QLatin1String("on"));
}

void TestPreferences::choicesSurviveARestart()
{
    {
        // The inner scope destroys this object before the next one is made, so the values can only
        // come back through the store.
        Preferences first;
        first.set(Preferences::Switch::CompactMode, true);
        first.set(Preferences::Switch::ShowMessageText, false);
        first.setTheme(Preferences::Theme::System);
        first.setAccent(QStringLiteral("#E5484D"));
    }
    const Preferences next;
    QVERIFY(next.isOn(Preferences::Switch::CompactMode));
    QVERIFY(!next.isOn(Preferences::Switch::ShowMessageText));
    QCOMPARE(next.theme(), Preferences::Theme::System);
    QCOMPARE(next.accent(), QStringLiteral("#e5484d"));
    // The notification settings follow the switch set above; enabled was never touched and shows
    // its default.
    QVERIFY(!next.notificationSettings().showText);
    QVERIFY(next.notificationSettings().enabled);
}

void TestPreferences::onlyChangesAreAnnounced()
{
    Preferences preferences;
    // The spies are connected before the first change, since a signal sent earlier would not be
    // counted.
    QSignalSpy switched(&preferences, &Preferences::switched);
    QSignalSpy themed(&preferences, &Preferences::themeChanged);
    preferences.set(Preferences::Switch::SendWithEnter, true); // already the default
    // With an empty store the theme is already Dark, so this is no change either.
    preferences.setTheme(Preferences::Theme::Dark);
    QCOMPARE(switched.count(), 0);
    QCOMPARE(themed.count(), 0);

    preferences.set(Preferences::Switch::SendWithEnter, false);
    // Setting the same value again must stay silent, which keeps the count at 1.
    preferences.set(Preferences::Switch::SendWithEnter, false);
    QCOMPARE(switched.count(), 1);
    // The first announcement's second argument is the new value.
    QCOMPARE(switched.at(0).at(1).toBool(), false);
    preferences.setTheme(Preferences::Theme::Light);
    QCOMPARE(themed.count(), 1);
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
