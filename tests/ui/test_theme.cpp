// Style sheets, the accent rule and the sign-in grid.
#include "chat/chatlayout.h"
#include "chat/chatrows.h"
#include "isolatedappdata.h"
#include "shell/gridwidget.h"
#include "shell/mainwindow.h"
#include "shell/theme.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sheetsDifferWhereTheyShould();
    void defaultAccentMakesNoReplacement();
    void accentSurvivesThemeSwitch_data();
    void accentSurvivesThemeSwitch();
    void defaultAccentAgainRestoresGradients();
    void gridLinePositions_data();
    void gridLinePositions();
    void gridAtDefaultWindowSize();
    void textsReadableInLightTheme_data();
    void textsReadableInLightTheme();

private:
    IsolatedAppData appData;
    std::unique_ptr<MainWindow> window;
};

void TestTheme::initTestCase() { QVERIFY(appData.isValid()); }

void TestTheme::init() { window = std::make_unique<MainWindow>(0); }

void TestTheme::cleanup() { window.reset(); }

void TestTheme::sheetsDifferWhereTheyShould()
{
    const QString dark = Theme::styleSheet(true);
    const QString light = Theme::styleSheet(false);
    QVERIFY(dark.contains(QStringLiteral("background: #07070c")));
    QVERIFY(light.contains(QStringLiteral("background: #f0f2f5")));
    // Only the light sheet styles the hint rows.
    QVERIFY(!dark.contains(QStringLiteral("#hintRow")));
    QVERIFY(light.indexOf(QStringLiteral("#hintRow")) > light.indexOf(QStringLiteral("#emptyHints")));
    for (const QString& sheet : {dark, light}) {
        QVERIFY(sheet.contains(QStringLiteral("/* #footerAvatar styled inline to allow pixmap override */")));
        QVERIFY(sheet.contains(QStringLiteral("font-family: \"Segoe UI\", system-ui, sans-serif")));
        QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
    }
}

void TestTheme::defaultAccentMakesNoReplacement()
{
    QCOMPARE(window->styleSheet(), Theme::styleSheet(true));
    QVERIFY(window->styleSheet().contains(QStringLiteral("stop:0 #3b8beb,stop:1 #2563eb")));
    QCOMPARE(Theme::withAccent(QStringLiteral("a #3b8beb b #2563eb"), QStringLiteral("#3b8beb")),
             QStringLiteral("a #3b8beb b #2563eb"));
}

void TestTheme::accentSurvivesThemeSwitch_data()
{
    QTest::addColumn<QString>("accent");
    QTest::newRow("custom colour") << QStringLiteral("#e84393");
    QTest::newRow("default blue in capitals") << QStringLiteral("#3B8BEB");
}

void TestTheme::accentSurvivesThemeSwitch()
{
    QFETCH(QString, accent);
    const QString avatarStyle = window->widgets().footerAvatar->styleSheet();

    window->setAccentColor(accent);
    for (bool dark : {true, false, true}) {
        window->setDarkTheme(dark);
        const QString sheet = window->styleSheet();
        QVERIFY(sheet.contains(accent));
        QVERIFY(!sheet.contains(QStringLiteral("#3b8beb")));
        QVERIFY(!sheet.contains(QStringLiteral("#2563eb")));
        // Gradients become flat accent fills; hover and pressed blues stay.
        QVERIFY(sheet.contains(QStringLiteral("stop:0 %1,stop:1 %1").arg(accent)));
        QVERIFY(sheet.contains(QStringLiteral("#5aa0f5")));
        QVERIFY(sheet.contains(QStringLiteral("#1a6acc")));
        QCOMPARE(window->state().accentColor, accent);
        QCOMPARE(window->state().darkTheme, dark);
    }
    // Own styles of single widgets are not the sheet's business.
    QCOMPARE(window->widgets().footerAvatar->styleSheet(), avatarStyle);
    QVERIFY(avatarStyle.contains(QStringLiteral("#3b8beb")));
    QCOMPARE(window->widgets().footerAvatar->text(), QStringLiteral("?"));
}

void TestTheme::defaultAccentAgainRestoresGradients()
{
    window->setAccentColor(QStringLiteral("#e84393"));
    window->setDarkTheme(false);
    window->setAccentColor(QStringLiteral("#3b8beb"));
    QCOMPARE(window->styleSheet(), Theme::styleSheet(false));
    window->setDarkTheme(true);
    QCOMPARE(window->styleSheet(), Theme::styleSheet(true));
    QVERIFY(window->styleSheet().contains(QStringLiteral("stop:0 #3b8beb,stop:1 #2563eb")));
}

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
    if (count > 0) {
        QCOMPARE(positions.first(), 0);
        QCOMPARE(positions.last(), last);
    }
    for (int i = 1; i < positions.size(); ++i)
        QCOMPARE(positions[i] - positions[i - 1], 32);
}

void TestTheme::gridAtDefaultWindowSize()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QWidget* authPage = window->widgets().authPage;
    QCOMPARE(authPage->size(), QSize(1100, 720));
    QCOMPARE(GridWidget::linePositions(authPage->width()).size(), 35);
    QCOMPARE(GridWidget::linePositions(authPage->height()).size(), 23);

    // The painted page has its faint lines where the positions say, on a fixed dark fill.
    const QImage image = authPage->grab().toImage();
    const int y = 100; // below the top bar, left of the card
    const QColor background(0x07, 0x07, 0x0c);
    QCOMPARE(image.pixelColor(33, y), background);
    QVERIFY(image.pixelColor(32, y) != background);
    QVERIFY(image.pixelColor(64, y) != background);
    QVERIFY(image.pixelColor(33, 96) != background);

    window->setDarkTheme(false);
    QCOMPARE(authPage->grab().toImage().pixelColor(33, y), background);
}

namespace {
// WCAG relative luminance and contrast ratio.
double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kReadableContrast = 4.5;
} // namespace

void TestTheme::textsReadableInLightTheme_data()
{
    // The dark theme keeps its colours as they are; only the light one is held to the ratio.
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
}

// Each text against what is painted behind it: its colour as the sheet
// resolves it, the background as rendered at the widget's top right corner
// (clear of the text) in the window on screen.
void TestTheme::textsReadableInLightTheme()
{
    QFETCH(bool, dark);
    window->setDarkTheme(dark);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const MainWindow::Widgets w = window->widgets();

    const auto check = [&](QWidget* text, const char* what) {
        text->ensurePolished();
        const QImage shot = window->grab().toImage();
        const QPoint corner = text->mapTo(window.get(), QPoint(text->width() - 1, 0));
        const QColor background = shot.pixelColor(corner);
        const QColor foreground = text->palette().color(text->foregroundRole());
        const double ratio = contrast(foreground, background);
        qInfo("%s: %s on %s, %.2f:1", what, qPrintable(foreground.name()), qPrintable(background.name()), ratio);
        QVERIFY2(ratio >= kReadableContrast, what);
    };

    // Sign-in page.
    w.pageStack->setCurrentWidget(w.authPage);
    QCoreApplication::processEvents();
    check(window->findChild<QLabel*>(QStringLiteral("authTitle")), "sign-in title");
    check(window->findChild<QLabel*>(QStringLiteral("authSubtitle")), "sign-in subtitle");
    check(window->findChild<QLabel*>(QStringLiteral("secBadgeText")), "encryption badge");
    check(w.rememberCheck, "remember me");
    check(window->findChild<QLabel*>(QStringLiteral("authDividerText")), "divider word");

    // A conversation row and a message of each side, as the lists show them.
    w.pageStack->setCurrentWidget(w.mainPage);
    w.centerStack->setCurrentWidget(w.chatPage);
    auto* conversation = new QListWidgetItem;
    conversation->setSizeHint(QSize(0, ChatLayout::kConversationRowHeight));
    w.dmList->addItem(conversation);
    QWidget* conversationRow = ChatRows::conversationRow(
        {QStringLiteral("bob"), QStringLiteral("BO"), QStringLiteral("hi there"), QStringLiteral("12:00")}, w.dmList);
    w.dmList->setItemWidget(conversation, conversationRow);
    for (bool mine : {false, true}) {
        ChatCore::MessageRow message;
        message.entry = ChatCore::HistoryEntry{QStringLiteral("bob"), QStringLiteral("a message"), QDateTime(), mine};
        message.alignRight = mine;
        message.showAvatar = !mine;
        message.showAuthor = !mine;
        QWidget* row = ChatRows::messageRow(message, w.messageList);
        auto* item = new QListWidgetItem;
        item->setSizeHint(row->sizeHint());
        w.messageList->addItem(item);
        w.messageList->setItemWidget(item, row);
    }
    // A device-change notice between them.
    QWidget* notice = ChatRows::noticeRow(QStringLiteral("bob has a new device: Laptop · 28b0 0b5f"), w.messageList);
    auto* noticeItem = new QListWidgetItem;
    noticeItem->setSizeHint(notice->sizeHint());
    w.messageList->addItem(noticeItem);
    w.messageList->setItemWidget(noticeItem, notice);
    QCoreApplication::processEvents();
    check(conversationRow->findChild<QLabel*>(QStringLiteral("conversationName")), "conversation name");
    check(conversationRow->findChild<QLabel*>(QStringLiteral("conversationPreview")), "conversation preview");
    for (QLabel* text : w.messageList->findChildren<QLabel*>(QStringLiteral("messageText")))
        check(text, text->parentWidget()->property("mine").toBool() ? "own message" : "peer message");
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
