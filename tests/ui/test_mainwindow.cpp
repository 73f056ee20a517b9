// The window at first show, its widget tree, navigation and event routing.
#include "crypto/chatcrypto.h"
#include "tests/support/isolatedappdata.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/verifydialog.h"
#include "ui/servers/createserverdialog.h"
#include "ui/servers/serversrail.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsrows.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/restart.h"
#include "ui/shell/theme.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstShow();
    void everySheetSelectorHasItsWidget();
    void sharedObjectNames_data();
    void sharedObjectNames();
    void buttonsAndFooterShowPointingHand();
    void railNavigation();
    void messagesButtonFromChatPageShowsEmptyStateWhenNoPeer();
    void returnInMessageField_data();
    void returnInMessageField();
    void messageFieldGrowsThenScrolls();
    void footerPressIsConsumed_data();
    void footerPressIsConsumed();
    void ctrlRRestarts_data();
    void ctrlRRestarts();
    void sizeAndPlaceKeptForTheNextStart_data();
    void sizeAndPlaceKeptForTheNextStart();

private:
    IsolatedAppData appData_;
    std::unique_ptr<MainWindow> window_;
};

namespace {
// Counts the mouse presses and releases that reach the watched widget.
class PressesSeen : public QObject
{
public:
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void TestMainWindow::initTestCase() { QVERIFY(appData_.isValid()); }

void TestMainWindow::init()
{
    window_ = std::make_unique<MainWindow>(0);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestMainWindow::cleanup()
{
    window_.reset();
    Restart::setLauncher({});
}

void TestMainWindow::firstShow()
{
    const WindowParts w(*window_);
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kestrune"));
    QCOMPARE(window_->size(), QSize(1100, 720));
    QCOMPARE(window_->minimumSize(), QSize(800, 560));
    QCOMPARE(w.pageStack->currentWidget(), w.authPage);
    QVERIFY(w.authPage->isVisible());
    QVERIFY(w.authError->isHidden());
    QVERIFY(w.searchResults->isHidden());
    QVERIFY(w.railMessagesButton->isChecked());
    QVERIFY(!w.railSettingsButton->isChecked());
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(w.refreshTimer);
    QVERIFY(!w.refreshTimer->isActive());
    QCOMPARE(w.refreshTimer->interval(), 3000);
    QVERIFY(!w.refreshTimer->isSingleShot());
    QCOMPARE(w.refreshTimer->parent(), window_.get());
    QCOMPARE(w.passwordInput->echoMode(), QLineEdit::Password);
    QCOMPARE(w.footerAvatar->text(), QStringLiteral("?"));

    const MainWindow::State s = window_->state();
    QVERIFY(s.currentPeer.isEmpty());
    QVERIFY(s.myUsername.isEmpty());
    QCOMPARE(s.accentColor, QStringLiteral("#3b8beb"));
    QVERIFY(s.darkTheme);
}

void TestMainWindow::everySheetSelectorHasItsWidget()
{
    // Selectors only (declaration lines carry colours); the settings view is
    // built on first use and the privacy dialog exists while it is open, so
    // both are built here.
    static const QRegularExpression selector(QStringLiteral("#([A-Za-z][A-Za-z0-9]*)"));
    QSet<QString> names;
    for (bool dark : {true, false}) {
        const QString sheet = Theme::styleSheet(dark);
        QVERIFY(!sheet.isEmpty());
        for (const QString& line : sheet.split(QLatin1Char('\n'))) {
            if (!line.trimmed().endsWith(QLatin1Char('{')))
                continue;
            auto it = selector.globalMatch(line);
            while (it.hasNext())
                names.insert(it.next().captured(1));
        }
    }
    QVERIFY(names.contains(QStringLiteral("msgInput")));
    // The rows of the two lists exist once a reply is shown: one of each kind,
    // in the lists they belong to.
    const WindowParts w(*window_);
    ChatCore::ConversationRow conversation{QStringLiteral("bob"), QStringLiteral("BO"), QStringLiteral("hi"),
                                           QStringLiteral("12:00")};
    conversation.unread = 2; // with its badge
    ChatRows::conversationRow(conversation, w.dmList);
    ChatRows::separatorRow(QStringLiteral("Idag"), w.messageList);
    for (bool mine : {true, false}) {
        for (ChatCore::GroupPosition position : {ChatCore::GroupPosition::First, ChatCore::GroupPosition::Last}) {
            ChatCore::MessageRow message;
            message.entry = ChatCore::HistoryEntry{QStringLiteral("bob"), QStringLiteral("hi"), QDateTime(), mine};
            message.position = position;
            message.showAvatar = !mine && position == ChatCore::GroupPosition::First;
            message.showPlaceholder = !mine && !message.showAvatar;
            message.showAuthor = message.showAvatar;
            message.showTime = true;
            message.timeText = QStringLiteral("12:00");
            ChatRows::messageRow(message, w.messageList);
        }
    }
    // The servers' buttons and page exist once a list has come and a server is
    // open; the create-server and file dialogs while they are shown.
    auto* rail = window_->findChild<ServersRail*>();
    QVERIFY(rail);
    rail->onServersLoaded(QJsonArray{QJsonObject{{"groupId", "g1"}, {"name", "Kod"}}});
    rail->openServer(QStringLiteral("g1"));
    CreateServerDialog dialog(Language::English, window_.get());
    const std::unique_ptr<QFileDialog> files(FileDialogs::build(window_.get(), QString(), QString()));
    window_->settings()->buildSettingsView(Language::Swedish);
    window_->settings()->buildPrivacyDialog(Language::Swedish);
    // The Security page lists the devices once asked to, with "Remove" beside
    // the other one (said unavailable: this service's list did not offer it).
    emit w.api->myDeviceKeysLoaded(
        QJsonArray{QJsonObject{{QStringLiteral("deviceId"), w.api->deviceId()},
                               {QStringLiteral("deviceName"), QStringLiteral("Desktop")},
                               {QStringLiteral("publicKeyBase64"), QStringLiteral("AAEC")}},
                   QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("laptop")},
                               {QStringLiteral("publicKeyBase64"), QStringLiteral("AAEC")}}});
    window_->settings()->securityPage->showDevices();
    // A device notice, a new own device on the Security page, and the Verify
    // dialog listing a device of this account.
    ChatRows::noticeRow(QStringLiteral("bob has a new device"), w.messageList);
    window_->settings()->securityPage->setTrustSource([](Language) {
        return DeviceTrust::Summary{0, {QStringLiteral("New device on your account")}};
    });
    QVERIFY(ChatCrypto::ensureKeyPair());
    emit w.api->myDeviceKeysLoaded(
        QJsonArray{QJsonObject{{QStringLiteral("deviceId"), w.api->deviceId()},
                               {QStringLiteral("publicKeyBase64"), ChatCrypto::loadPublicKey()}}});
    VerifyDialog verify(window_->chatSession(), QStringLiteral("bob"), Language::English, window_.get());
    for (const QString& name : std::as_const(names)) {
        QVERIFY2(window_->findChild<QWidget*>(name), qPrintable(name));
    }
}

void TestMainWindow::sharedObjectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");

    QTest::newRow("sign-in fields") << QStringLiteral("authInput") << 2;
    QTest::newRow("rail buttons") << QStringLiteral("railBtn") << 3;
    QTest::newRow("divider lines") << QStringLiteral("authDivider") << 2;
    QTest::newRow("hint rows") << QStringLiteral("hintRow") << 3;
    QTest::newRow("hint icons") << QStringLiteral("hintIcon") << 3;
    QTest::newRow("hint texts") << QStringLiteral("hintText") << 3;
}

void TestMainWindow::sharedObjectNames()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QCOMPARE(window_->findChildren<QWidget*>(name).size(), count);
}

void TestMainWindow::buttonsAndFooterShowPointingHand()
{
    const auto buttons = window_->findChildren<QPushButton*>();
    QVERIFY(buttons.size() >= 9);
    for (QPushButton* button : buttons)
        QVERIFY2(button->cursor().shape() == Qt::PointingHandCursor, qPrintable(button->objectName()));
    QCOMPARE(WindowParts(*window_).sideFooter->cursor().shape(), Qt::PointingHandCursor);
}

void TestMainWindow::railNavigation()
{
    const WindowParts w(*window_);
    w.pageStack->setCurrentWidget(w.mainPage);

    QTest::mouseClick(w.railSettingsButton, Qt::LeftButton);
    QVERIFY(w.railSettingsButton->isChecked());
    QVERIFY(!w.railMessagesButton->isChecked());
    QVERIFY(window_->settings()->settingsPage);
    QCOMPARE(w.centerStack->currentWidget(), window_->settings()->settingsPage);

    // A second click on the checked button keeps it checked.
    QTest::mouseClick(w.railSettingsButton, Qt::LeftButton);
    QVERIFY(w.railSettingsButton->isChecked());

    QTest::mouseClick(w.railMessagesButton, Qt::LeftButton);
    QVERIFY(w.railMessagesButton->isChecked());
    QVERIFY(!w.railSettingsButton->isChecked());
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);

    QTest::mouseClick(w.railMessagesButton, Qt::LeftButton);
    QVERIFY(w.railMessagesButton->isChecked());
}

void TestMainWindow::messagesButtonFromChatPageShowsEmptyStateWhenNoPeer()
{
    const WindowParts w(*window_);
    w.pageStack->setCurrentWidget(w.mainPage);
    w.centerStack->setCurrentWidget(w.chatPage);
    QTest::mouseClick(w.railMessagesButton, Qt::LeftButton);
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(window_->state().currentPeer.isEmpty());
}

// The keys of the message field, sent to the field as a user types them: what
// each leaves in the field ("hello", the cursor at its end). A key the page
// takes never reaches the field's own handling, which would put a line break
// after a Return and type the key's letter; the same keys in the search field
// leave the message field alone.
void TestMainWindow::returnInMessageField_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");

    const QString kept = QStringLiteral("hello");
    const QString newLine = QStringLiteral("hello\n");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << kept;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << kept;
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << newLine;
    QTest::newRow("keypad Shift+Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier | Qt::ShiftModifier) << newLine;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << kept;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << QStringLiteral("helloa");
}

void TestMainWindow::returnInMessageField()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);

    const WindowParts w(*window_);
    w.pageStack->setCurrentWidget(w.mainPage);
    w.centerStack->setCurrentWidget(w.chatPage);
    // A line break is a plain new line.
    w.msgInput->setText(QStringLiteral("hello"));
    QTest::keyClick(w.msgInput, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.msgInput->text(), after);

    w.msgInput->setText(QStringLiteral("hello"));
    QTest::keyClick(w.sideSearch, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.msgInput->text(), QStringLiteral("hello"));
}

// One line high for one line, a line higher for each line more up to five,
// then scrolling; back to one line when emptied.
void TestMainWindow::messageFieldGrowsThenScrolls()
{
    const WindowParts w(*window_);
    w.pageStack->setCurrentWidget(w.mainPage);
    w.centerStack->setCurrentWidget(w.chatPage);
    MessageField* field = w.msgInput;
    field->setText(QStringLiteral("one line"));
    QTRY_COMPARE(field->height(), MessageField::kMinHeight);
    QCOMPARE(field->verticalScrollBar()->maximum(), 0);
    int previous = field->height();
    QStringList lines{QStringLiteral("one line")};
    for (int count = 2; count <= MessageField::kMaxLines + 3; ++count) {
        lines.append(QStringLiteral("line %1").arg(count));
        field->setText(lines.join(QLatin1Char('\n')));
        QCoreApplication::processEvents();
        if (count <= MessageField::kMaxLines) {
            QVERIFY2(field->height() > previous, qPrintable(QStringLiteral("%1 lines").arg(count)));
            QCOMPARE(field->verticalScrollBar()->maximum(), 0); // every line shows
        } else {
            QCOMPARE(field->height(), previous);
            QVERIFY(field->verticalScrollBar()->maximum() > 0);
        }
        previous = field->height();
    }
    // A long line wraps, and the wrapped lines count too.
    field->setText(QStringLiteral("word ").repeated(60));
    QCoreApplication::processEvents();
    QVERIFY(field->height() > MessageField::kMinHeight);
    field->setText(QString());
    QCoreApplication::processEvents();
    QCOMPARE(field->height(), MessageField::kMinHeight);
}

void TestMainWindow::footerPressIsConsumed_data()
{
    QTest::addColumn<bool>("onAvatar");
    QTest::addColumn<int>("button");

    QTest::newRow("avatar, left button") << true << int(Qt::LeftButton);
    QTest::newRow("footer, left button") << false << int(Qt::LeftButton);
    QTest::newRow("footer, right button") << false << int(Qt::RightButton);
}

void TestMainWindow::footerPressIsConsumed()
{
    QFETCH(bool, onAvatar);
    QFETCH(int, button);

    const WindowParts w(*window_);
    w.pageStack->setCurrentWidget(w.mainPage);
    QCoreApplication::processEvents();
    const QPoint pos = onAvatar ? w.footerAvatar->geometry().center()
                                : QPoint(w.footerAvatar->geometry().right() + 40, w.sideFooter->height() / 2);
    QVERIFY(w.footerAvatar->geometry().contains(pos) == onAvatar);

    // The picture asks for a file (cancelled here), anywhere else the user menu opens (closed here).
    FileDialogs::Script dialogs;
    QString menuShown;
    QTimer::singleShot(0, this, [&menuShown] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = popup->objectName();
            popup->close();
        }
    });
    // The footer's parent sees only what the footer leaves: not the press, the release.
    PressesSeen parent;
    w.sideFooter->parentWidget()->installEventFilter(&parent);
    QTest::mousePress(w.sideFooter, Qt::MouseButton(button), Qt::NoModifier, pos);
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.asked().size(), onAvatar ? 1 : 0);
    QCOMPARE(menuShown, onAvatar ? QString() : QStringLiteral("userMenu"));
    QCOMPARE(parent.presses, 0);
    QTest::mouseRelease(w.sideFooter, Qt::MouseButton(button), Qt::NoModifier, pos);
    QCOMPARE(parent.presses, 0);
    QCOMPARE(parent.releases, 1);
}

void TestMainWindow::ctrlRRestarts_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("restarts");

    // A shipped build never restarts on a key.
    QTest::newRow("Ctrl+R") << int(Qt::ControlModifier) << Restart::kOnCtrlR;
    QTest::newRow("R") << int(Qt::NoModifier) << false;
    QTest::newRow("Shift+R") << int(Qt::ShiftModifier) << false;
}

void TestMainWindow::ctrlRRestarts()
{
    QFETCH(int, modifiers);
    QFETCH(bool, restarts);

    QStringList programs;
    QList<QStringList> argumentLists;
    Restart::setLauncher([&](const QString& program, const QStringList& arguments) {
        programs.append(program);
        argumentLists.append(arguments);
    });
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(programs.size(), restarts ? 1 : 0);
    if (restarts) {
        QCOMPARE(programs.first(), QCoreApplication::applicationFilePath());
        QCOMPARE(argumentLists.first(), QCoreApplication::arguments().mid(1));
    }
    QCOMPARE(Restart::argumentsToPassOn({QStringLiteral("kestrune"), QStringLiteral("-x"), QStringLiteral("a b")}),
             QStringList({QStringLiteral("-x"), QStringLiteral("a b")}));
}

void TestMainWindow::sizeAndPlaceKeptForTheNextStart_data()
{
    QTest::addColumn<bool>("closed"); // else quit without a close (the tray's Quit, a signal)
    QTest::newRow("window closed") << true;
    QTest::newRow("quit without a close") << false;
}

void TestMainWindow::sizeAndPlaceKeptForTheNextStart()
{
    QFETCH(bool, closed);
    // Within the screen, which a restored window is kept on.
    const QRect screen = window_->screen()->availableGeometry();
    const QSize size(window_->minimumWidth() + 10, window_->minimumHeight() + 10);
    const QPoint place = screen.topLeft() + QPoint(std::max(0, (screen.width() - size.width()) / 2), 5);
    window_->resize(size);
    window_->move(place);
    QTRY_COMPARE(window_->size(), size);
    if (closed)
        window_->close();
    window_.reset();

    window_ = std::make_unique<MainWindow>(0);
    QCOMPARE(window_->size(), QSize(1100, 720)); // a window of a test or tool keeps its own
    window_->restoreWindowGeometry();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->size(), size);
    // The offscreen screen is barely larger than the window's least size: the
    // toolkit may lower the window by up to a title bar to keep that on it.
    constexpr int kTitleBarAllowance = 40;
    QCOMPARE(window_->pos().x(), place.x());
    QVERIFY2(window_->pos().y() >= place.y() && window_->pos().y() - place.y() <= kTitleBarAllowance,
             qPrintable(QStringLiteral("%1,%2").arg(window_->pos().x()).arg(window_->pos().y())));
    QSettings().remove(QStringLiteral("window/geometry"));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
