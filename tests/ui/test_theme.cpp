// The theme template and its palette, the accent, and the sign-in grid
// (the contrast of the texts: test_contrast).
#include "tests/support/isolatedappdata.h"
#include "ui/shell/gridwidget.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/theme.h"
#include "ui/shell/windowparts.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// Compares the sheets as text and, in the grid tests, computed positions and painted pixels. One
// data home serves the whole run, while init() builds a new window for each data row, so a colour
// or theme set on one window is not carried along by the object itself.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sheetsOfBothThemes();
    void everyTokenDefinedAndEveryRoleUsed();
    void expandTemplate_data();
    void expandTemplate();
    void defaultAccentMakesNoReplacement();
    void accentSurvivesThemeSwitch_data();
    void accentSurvivesThemeSwitch();
    void defaultAccentAgainRestoresGradients();
    void gridLinePositions_data();
    void gridLinePositions();
    void gridAtDefaultWindowSize();

private:
    // Declared before window_, so it is destroyed after it.
    IsolatedAppData appData_;
    std::unique_ptr<MainWindow> window_;
};

void TestTheme::initTestCase() { QVERIFY(appData_.isValid()); }

// The window is built but not shown. Its style sheet can be read without that, and only
// gridAtDefaultWindowSize() needs it on the screen.
void TestTheme::init() { window_ = std::make_unique<MainWindow>(0); }

void TestTheme::cleanup() { window_.reset(); }

void TestTheme::sheetsOfBothThemes()
{
    const QString dark = Theme::styleSheet(true);
    const QString light = Theme::styleSheet(false);
    QVERIFY(dark.contains(QStringLiteral("background: #07070c")));
    QVERIFY(light.contains(QStringLiteral("background: #f0f2f5")));
    for (const QString& sheet : {dark, light}) {
        // The hint rows of the empty state are styled in both themes, after the list they sit in.
        QVERIFY(sheet.indexOf(QStringLiteral("#hintRow")) > sheet.indexOf(QStringLiteral("#emptyHints")));
        QVERIFY(sheet.contains(QStringLiteral("/* #footerAvatar styled inline to allow pixmap override */")));
        QVERIFY(sheet.contains(QStringLiteral("font-family: \"Segoe UI\", system-ui, sans-serif")));
        // Values marked as left out remove whole lines from the template; equal counts show that
        // no brace went with them.
        QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
        // Expansion leaves an unknown token as it stands, so a remaining @ means a role that the
        // palette lacks.
        QVERIFY(!sheet.contains(QLatin1Char('@')));
    }
}

// Every token of the template has a value in both themes, each value is a
// colour, an accent reference or the left-out mark, and every role is used.
void TestTheme::everyTokenDefinedAndEveryRoleUsed()
{
    QStringList errors;
    QFile file(QStringLiteral(":/themes/palette.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Theme::Palette palette = Theme::parsePalette(QString::fromUtf8(file.readAll()), &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(palette.size(), Theme::builtInPalette().size());

    const QStringList used = Theme::tokensUsed(Theme::templateSheet());
    for (const QString& token : used)
        QVERIFY2(palette.contains(token), qPrintable(QStringLiteral("undefined token @%1").arg(token)));
    // The other direction: a role that no rule uses would be a colour somebody edits without
    // seeing any effect.
    for (auto role = palette.cbegin(); role != palette.cend(); ++role) {
        QVERIFY2(used.contains(role.key()), qPrintable(QStringLiteral("unused role %1").arg(role.key())));
        for (const QString& value : {role->dark, role->light}) {
            const bool reference = value == QLatin1Char('@') + QLatin1String(Theme::kAccentRole)
                                   || value == QLatin1Char('@') + QLatin1String(Theme::kAccentDeepRole);
            // The rgba( form is accepted separately because style sheets understand it while
            // QColor::isValidColorName() does not.
            QVERIFY2(reference || value == QLatin1String(Theme::kLeftOut) || QColor::isValidColorName(value)
                         || value.startsWith(QLatin1String("rgba(")),
                     qPrintable(QStringLiteral("%1: %2").arg(role.key(), value)));
        }
    }
    QVERIFY(palette.contains(QLatin1String(Theme::kAccentRole)));
    QVERIFY(palette.contains(QLatin1String(Theme::kAccentDeepRole)));
    // A colour written into the template would be the same in both themes.
    static const QRegularExpression literal(QStringLiteral("#[0-9a-fA-F]{3,8}\\b|rgba?\\("));
    const QString sheet = Theme::templateSheet();
    // Skips the comment at the head of the template, which may mention colours.
    const QString rules = sheet.mid(sheet.indexOf(QStringLiteral("*/")));
    // Only declarations are examined, lines with a colon that end in a semicolon. An id selector
    // made of hex letters, such as "#fade {", would otherwise be taken for a colour.
    for (const QString& line : rules.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char(':')) && line.trimmed().endsWith(QLatin1Char(';')))
            QVERIFY2(!literal.match(line).hasMatch(), qPrintable(line));
}

void TestTheme::expandTemplate_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("expected");

    const QString twoTones = QStringLiteral("a { color: @fg; }\nb { background: @accentDeep; }");
    QTest::newRow("dark value") << twoTones << true << QString() << "a { color: #fff; }\nb { background: #224; }";
    QTest::newRow("light value") << twoTones << false << QString() << "a { color: #000; }\nb { background: #113; }";
    // The chosen colour replaces accent and accentDeep alike. In the light theme link refers to
    // accentDeep, so it follows as well and all three come out as #e84393.
    QTest::newRow("chosen accent sets both shades") << QStringLiteral("x: @accent @accentDeep @link;") << false
                                                    << QStringLiteral("#e84393") << "x: #e84393 #e84393 #e84393;";
    QTest::newRow("reference to the accent") << QStringLiteral("x: @link;") << true << QString() << "x: #335;";
    // The mark drops the whole line, not just the value, because a border without a colour would
    // still be a rule. The four-line text of the light theme shrinks to its two braces here.
    QTest::newRow("left out in one theme")
        << QStringLiteral("a {\n    border: 1px solid @onlyLight;\n}") << true << QString() << "a {\n}";
    QTest::newRow("kept in the other") << QStringLiteral("a {\n    border: 1px solid @onlyLight;\n}") << false
                                       << QString() << "a {\n    border: 1px solid #abc;\n}";
    // The longest name has to win: if @fg were replaced inside @fgMuted, the result would be
    // #fffMuted instead of #999.
    QTest::newRow("longer role name is not a prefix match")
        << QStringLiteral("x: @fgMuted @fg;") << true << QString() << "x: #999 #fff;";
    QTest::newRow("unknown token stays") << QStringLiteral("x: @nowhere;") << true << QString() << "x: @nowhere;";
}

void TestTheme::expandTemplate()
{
    QFETCH(QString, templ);
    QFETCH(bool, dark);
    QFETCH(QString, accent);
    QFETCH(QString, expected);
    // Columns are role, dark value, light value. The line starting with # is a comment, which
    // leaves six roles, and link points at a different accent shade in each theme.
    const Theme::Palette palette = Theme::parsePalette(QStringLiteral("# role dark light\n"
                                                                      "fg        #fff  #000\n"
                                                                      "fgMuted   #999  #666\n"
                                                                      "accent    #335  #335\n"
                                                                      "accentDeep #224 #113\n"
                                                                      "link      @accent @accentDeep\n"
                                                                      "onlyLight -     #abc\n"));
    QCOMPARE(palette.size(), 6);
    QCOMPARE(Theme::expand(templ, palette, dark, accent), expected);
}

// The default accent given explicitly must count as no choice. Treated as a chosen colour it would
// fill both gradient stops with #3b8beb and lose the darker #2563eb.
void TestTheme::defaultAccentMakesNoReplacement()
{
    QCOMPARE(window_->styleSheet(), Theme::styleSheet(true));
    QVERIFY(window_->styleSheet().contains(QStringLiteral("stop:0 #3b8beb,stop:1 #2563eb")));
    QCOMPARE(Theme::styleSheet(true, QStringLiteral("#3b8beb")), Theme::styleSheet(true));
    QCOMPARE(Theme::styleSheet(false, QStringLiteral("#3b8beb")), Theme::styleSheet(false));
}

void TestTheme::accentSurvivesThemeSwitch_data()
{
    QTest::addColumn<QString>("accent");
    QTest::newRow("custom colour") << QStringLiteral("#e84393");
    // Only the exact lower-case spelling counts as the default. In capitals the same blue is a
    // chosen colour and gives flat fills, and since contains() is case-sensitive, the checks for
    // the absence of #3b8beb still hold.
    QTest::newRow("default blue in capitals") << QStringLiteral("#3B8BEB");
}

void TestTheme::accentSurvivesThemeSwitch()
{
    QFETCH(QString, accent);
    // Read before the accent changes, for the comparison after the switches.
    const QString avatarStyle = WindowParts(*window_).footerAvatar->styleSheet();

    window_->setAccentColor(accent);
    // Returns to dark at the end, so that a sheet which is right only after the first switch does
    // not pass.
    for (bool dark : {true, false, true}) {
        window_->setDarkTheme(dark);
        const QString sheet = window_->styleSheet();
        QVERIFY(sheet.contains(accent));
        QVERIFY(!sheet.contains(QStringLiteral("#3b8beb")));
        QVERIFY(!sheet.contains(QStringLiteral("#2563eb")));
        // Gradients become flat accent fills; hover and pressed blues stay.
        QVERIFY(sheet.contains(QStringLiteral("stop:0 %1,stop:1 %1").arg(accent)));
        QVERIFY(sheet.contains(QStringLiteral("#5aa0f5")));
        QVERIFY(sheet.contains(QStringLiteral("#1a6acc")));
        QCOMPARE(window_->state().accentColor, accent);
        QCOMPARE(window_->state().darkTheme, dark);
    }
    // Own styles of single widgets are not the sheet's business.
    QCOMPARE(WindowParts(*window_).footerAvatar->styleSheet(), avatarStyle);
    QVERIFY(avatarStyle.contains(QStringLiteral("#3b8beb")));
    QCOMPARE(WindowParts(*window_).footerAvatar->text(), QStringLiteral("?"));
}

// Goes back to the default while the light theme is on, then switches. Both sheets must equal
// those made without an accent, so nothing of #e84393 may linger.
void TestTheme::defaultAccentAgainRestoresGradients()
{
    window_->setAccentColor(QStringLiteral("#e84393"));
    window_->setDarkTheme(false);
    window_->setAccentColor(QStringLiteral("#3b8beb"));
    QCOMPARE(window_->styleSheet(), Theme::styleSheet(false));
    window_->setDarkTheme(true);
    QCOMPARE(window_->styleSheet(), Theme::styleSheet(true));
    QVERIFY(window_->styleSheet().contains(QStringLiteral("stop:0 #3b8beb,stop:1 #2563eb")));
}

// Lines lie at 0, 32, 64 and so on, below the extent, so the count is the extent divided by 32 and
// rounded up. At 32 pixels position 32 is already outside, at 33 it is the last pixel. A width of
// 1100 gives 35 lines, the last at 34 * 32 = 1088.
void TestTheme::gridLinePositions_data()
{
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("last");

    QTest::newRow("nothing") << 0 << 0 << -1;
    QTest::newRow("one pixel") << 1 << 1 << 0;
    QTest::newRow("exactly one cell") << 32 << 1 << 0;
    QTest::newRow("one past a cell") << 33 << 2 << 32;
    QTest::newRow("64 px") << 64 << 2 << 32;
    QTest::newRow("window width") << 1100 << 35 << 1088;
    QTest::newRow("window height") << 720 << 23 << 704;
}

void TestTheme::gridLinePositions()
{
    QFETCH(int, extent);
    QFETCH(int, count);
    QFETCH(int, last);

    const QList<int> positions = GridWidget::linePositions(extent);
    QCOMPARE(positions.size(), count);
    // An extent of 0 gives an empty list, on which first() and last() must not be called; the -1
    // in that row is never compared.
    if (count > 0) {
        QCOMPARE(positions.first(), 0);
        QCOMPARE(positions.last(), last);
    }
    for (int i = 1; i < positions.size(); ++i)
        QCOMPARE(positions[i] - positions[i - 1], 32);
}

void TestTheme::gridAtDefaultWindowSize()
{
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QWidget* authPage = WindowParts(*window_).authPage;
    // The counts and sample points below rest on this size, so it is checked first: the sign-in
    // page fills the whole default window.
    QCOMPARE(authPage->size(), QSize(1100, 720));
    QCOMPARE(GridWidget::linePositions(authPage->width()).size(), 35);
    QCOMPARE(GridWidget::linePositions(authPage->height()).size(), 23);

    // The painted page has its faint lines where the positions say, on the theme's fill.
    const int y = 100; // below the top bar, left of the card
    for (const bool dark : {true, false, true}) {
        window_->setDarkTheme(dark);
        // Renders the page with its children off screen. Widget coordinates are used as image
        // coordinates, which match at a device pixel ratio of 1.
        const QImage image = authPage->grab().toImage();
        const QColor background = dark ? QColor(0x07, 0x07, 0x0c) : QColor(0xf0, 0xf2, 0xf5);
        // Between the lines both ways: 33 is just past the vertical line at 32, and 100 lies
        // between the horizontal ones at 96 and 128. The next checks move onto a line in one
        // direction at a time, ending with y = 3 * 32 = 96.
        QCOMPARE(image.pixelColor(33, y), background);
        QVERIFY(image.pixelColor(32, y) != background);
        QVERIFY(image.pixelColor(64, y) != background);
        QVERIFY(image.pixelColor(33, 96) != background);
    }
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
