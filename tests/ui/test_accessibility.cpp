// What assistive technology finds in the window (the accessibility tree the
// toolkit exposes) and what the keyboard alone reaches, in both languages.
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/settings/settingsview.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {
// Drives the chat window offscreen of any service: tests emit the API object's signals with
// prepared items, then read the accessibility tree or send keys. tree() flattens what walk() finds
// into plain Node values, and unnamedFocusable() and names() turn that list into the string lists
// that get compared. Tests of the main page call start() first, since fromPeer() and
// openChatWithHistory() read the signed-in fixture it creates; the sign-in tests build their own
// MainWindow. The key pairs are made once and shared, while the window is dropped after each test.
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
// The two indexes must stay 0 and 1, because tests get the other language as 1 - language: 1 - 0
// gives English, 1 - 1 gives Swedish.
constexpr int kSwedish = 0;
constexpr int kEnglish = 1;

// Values copied out of one accessible interface, so a list of nodes holds no pointers into the
// live tree and stays readable after the window changes.
struct Node
{
    QString name;
    QString className;
    QString objectName;
    bool focusable = false;
};

// Every node reachable from `root`, visible ones only.
void walk(QAccessibleInterface* iface, QList<Node>& nodes, int depth = 0)
{
    // A null child or an interface whose object is gone ends the branch quietly. The root has
    // depth 0, so nodes down to depth 64 are recorded and a tree that loops back on itself still
    // terminates.
    if (!iface || !iface->isValid() || depth > 64)
        return;
    const QAccessible::State state = iface->state();
    // Returning here leaves out the children too, so a hidden page in a stack contributes nothing.
    // A test must therefore bring a page on screen before it looks for names there.
    if (state.invisible)
        return;
    QObject* object = iface->object();
    // An interface need not have a QObject behind it; class and object name are then empty and
    // only the accessible name identifies the node. A disabled control is stored as not focusable,
    // so a missing name on it is not reported.
    nodes.append({iface->text(QAccessible::Name),
                  object ? QString::fromLatin1(object->metaObject()->className()) : QString(),
                  object ? object->objectName() : QString(), bool(state.focusable) && !state.disabled});
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), nodes, depth + 1);
}

// Takes a snapshot in depth-first order, parents before their children. Changes made in the window
// afterwards show only in a new call.
QList<Node> tree(QWidget* root)
{
    QList<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

// The focusable nodes without a name, as "Class#objectName".
QStringList unnamedFocusable(const QList<Node>& nodes)
{
    // A name of blanks counts as missing. A line edit without a name or an object name would come
    // out as "QLineEdit#", so a failed comparison still shows the kind of control.
    QStringList unnamed;
    for (const Node& node : nodes)
        if (node.focusable && node.name.trimmed().isEmpty())
            unnamed.append(node.className + QLatin1Char('#') + node.objectName);
    return unnamed;
}

// Keeps empty names and duplicates; the callers only ask whether an expected name is contained.
QStringList names(const QList<Node>& nodes)
{
    QStringList all;
    for (const Node& node : nodes)
        all.append(node.name);
    return all;
}

} // namespace

// The private slots are what Qt Test runs, with each _data slot feeding the slot of the same name.
// The helpers below them are not slots, so they are not run as tests.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void signInPageIsNamed_data();
    void signInPageIsNamed();
    void signInFocusOrder();
    void mainPageTabOrderFollowsTheScreen();
    void mainPageIsNamedWithRowsAndMessages_data();
    void mainPageIsNamedWithRowsAndMessages();
    void settingsPagesAreNamed_data();
    void settingsPagesAreNamed();
    void keys_data();
    void keys();
    void pageKeysScrollTheHistory();
    void newMessagesAreAnnouncedOncePerRefresh();

private:
    // Must have returned true before the other helpers are used, since they dereference fixture_.
    bool start(int language);
    bool openChatWithHistory();
    QJsonObject fromPeer(const QString& text, const QDateTime& at) const;

    // Declared ahead of fixture_ and so destroyed after it: members go in reverse order, and a
    // window still open at the end keeps its data directory until it is gone.
    std::unique_ptr<IsolatedAppData> userData_;
    // Used for the device entry of "someone-else", which makes a message this device has no key
    // for.
    KeyPair peerKey_;
    // Handed to the window at sign-in and named in the entries fromPeer() seals for; the two must
    // be the same pair or bob's messages would not open.
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestAccessibility::initTestCase()
{
    // These histories are written as plain items; the signature checks have their own tests.
    ChatSession::setProofCheckForTests(false);
    // Without an active bridge the toolkit builds no tree and sends no events.
    QAccessible::setActive(true);
    // Comes before the key pairs are made, so that what is stored for them lands in the isolated
    // directory.
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    peerKey_ = storedKeyPair();
    myKey_ = storedKeyPair(); // the key store keeps this one: this device's pair
    QVERIFY(!peerKey_.publicBase64.isEmpty() && !myKey_.publicBase64.isEmpty());
}

// Runs after every data row as well as every plain test, so no window, focus or open conversation
// carries over. Resetting is harmless for the sign-in tests, which leave the pointer empty.
void TestAccessibility::cleanup() { fixture_.reset(); }

bool TestAccessibility::start(int language)
{
    // The new fixture is constructed before the assignment would release an old one. Because
    // cleanup() has already emptied the pointer, two windows do not exist side by side.
    fixture_ = std::make_unique<SignedInWindow>();
    return fixture_->start(language, kMe, myKey_.publicBase64);
}

// Seals a text from bob for exactly this device: the entry pairs the window's own device id with
// the public half of myKey_. The id is read from the running window, hence the need for start()
// first.
QJsonObject TestAccessibility::fromPeer(const QString& text, const QDateTime& at) const
{
    return sealedItem(kPeer, text, {deviceEntry(fixture_->w.api->deviceId(), myKey_.publicBase64)}, {}, at);
}

// bob's conversation open with a readable message, one this device cannot
// open and one of alice's own.
bool TestAccessibility::openChatWithHistory()
{
    if (!fixture_->openChat(kPeer))
        return false;
    const QDate today = fixedNow().date();
    // The signal is emitted straight from the test in place of a reply. The second item lists only
    // "someone-else" as recipient, which is what makes it unreadable here.
    emit fixture_->w.api->historyLoaded(
        kPeer, {fromPeer(QStringLiteral("are you there?"), QDateTime(today, QTime(9, 30))),
                sealedItem(kPeer, QStringLiteral("secret"), {deviceEntry("someone-else", peerKey_.publicBase64)}, {},
                           QDateTime(today, QTime(9, 45))),
                plainItem(kMe, QStringLiteral("yes"), QDateTime(today, QTime(10, 0)))});
    // Four rows for three messages: the day heading ("Today" in English) takes one of its own.
    return fixture_->w.messageList->count() == 4;
}

void TestAccessibility::signInPageIsNamed_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected");
    // The names are the visible language's own words, so a control that kept its text from before
    // the switch fails the lookup.
    QTest::newRow("Swedish") << kSwedish << QStringList{"Användarnamn", "Lösenord", "Logga in", "Skapa konto"};
    QTest::newRow("English") << kEnglish << QStringList{"Username", "Password", "Sign in", "Create account"};
}

void TestAccessibility::signInPageIsNamed()
{
    QFETCH(int, language);
    QFETCH(QStringList, expected);
    // Started in the other language and switched: the names follow the switch.
    MainWindow window(1 - language);
    // The window has to be on screen, since walk() drops whatever is invisible.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setLanguageIndex(language);

    const QList<Node> nodes = tree(WindowParts(window).authPage);
    // Two separate conditions: no focusable control lacks a name, and below, the expected names
    // are really there. The second also catches an empty tree, which would pass the first.
    QCOMPARE(unnamedFocusable(nodes), QStringList());
    const QStringList all = names(nodes);
    for (const QString& name : expected)
        QVERIFY2(all.contains(name), qPrintable(name));
}

void TestAccessibility::signInFocusOrder()
{
    MainWindow window(kEnglish);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts w(window);
    w.usernameInput->setFocus();
    // Focus arrives only once the window is active, which can take some turns of the event loop,
    // so this waits. The Tab steps after it are compared at once.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.usernameInput));
    const QList<QWidget*> expected{w.passwordInput, w.rememberCheck, w.primaryButton, w.ghostButton};
    for (QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so each step starts where the one
        // before ended. The expected list leaves out the username field, the starting point, and
        // allows no other stop in between.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestAccessibility::mainPageTabOrderFollowsTheScreen()
{
    QVERIFY(start(kEnglish));
    // Servers listed after the window was built, the way they arrive.
    emit fixture_->w.api->serversLoaded(
        {QJsonObject{{"groupId", "g1"}, {"name", "Alpha"}}, QJsonObject{{"groupId", "g2"}, {"name", "Beta"}}});
    QVERIFY(fixture_->openChat(kPeer));
    QList<QPushButton*> servers;
    // findChildren() also returns hidden buttons, which Tab cannot reach, so they are filtered out
    // before the count is compared with the two servers sent.
    for (auto* button : fixture_->w.serversContainer->findChildren<QPushButton*>(QStringLiteral("serverBtn")))
        if (button->isVisible())
            servers.append(button);
    QCOMPARE(servers.size(), 2);

    // Rail top to bottom, then the sidebar, then the conversation.
    const QList<QWidget*> expected{
        fixture_->w.railMessagesButton, servers.at(0),          servers.at(1),      fixture_->w.addServerButton,
        fixture_->w.railSettingsButton, fixture_->w.sideSearch, fixture_->w.dmList, fixture_->w.msgInput,
        fixture_->w.sendButton};
    fixture_->w.railMessagesButton->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), expected.first());
    QList<QWidget*> reached{QApplication::focusWidget()};
    // Twenty Tabs give 21 entries with the starting widget, against nine expected ones, which
    // leaves room for other focusable controls between them.
    for (int i = 0; i < 20 && reached.size() < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    // Checks relative order, not adjacency: positions 0, 1, 2, 3, 4, 6 pass although something
    // sits at 5. A widget never reached has index -1, which is not greater than the starting -1,
    // so it fails too. indexOf() gives the first visit, so wrapping round to the start does no
    // harm.
    int last = -1;
    for (QWidget* widget : expected) {
        const int at = reached.indexOf(widget);
        QVERIFY2(at > last, qPrintable(widget->objectName()));
        last = at;
    }
}

void TestAccessibility::mainPageIsNamedWithRowsAndMessages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected");
    // Message rows read as sender, time and text in one name. The unreadable message carries its
    // explanation in place of the text, and that part follows the language while names and times
    // do not.
    QTest::newRow("Swedish")
        << kSwedish
        << QStringList{"Meddelanden",
                       "Inställningar",
                       "Skapa server",
                       "Ny konversation",
                       "Sök användare",
                       "Konversationer",
                       "Meddelande",
                       "Skicka meddelande",
                       "Användarmeny",
                       "Idag",
                       "bob, 09:30, are you there?",
                       "bob, 09:45, 🔒 Skickat innan den här enheten registrerades – det kan inte öppnas här",
                       "alice, 10:00, yes"};
    QTest::newRow("English") << kEnglish
                             << QStringList{
                                    "Messages",
                                    "Settings",
                                    "Create server",
                                    "New conversation",
                                    "Search users",
                                    "Conversations",
                                    "Message",
                                    "Send message",
                                    "User menu",
                                    "Today",
                                    "bob, 09:30, are you there?",
                                    "bob, 09:45, 🔒 Sent before this device was registered – it cannot be opened here",
                                    "alice, 10:00, yes"};
}

void TestAccessibility::mainPageIsNamedWithRowsAndMessages()
{
    QFETCH(int, language);
    QFETCH(QStringList, expected);
    // Signs in with the other language and switches before any history arrives, so both the
    // existing controls and the rows created later must use the new one.
    QVERIFY(start(1 - language));
    fixture_->window->setLanguageIndex(language);
    QVERIFY(openChatWithHistory());
    const QDate today = fixedNow().date();
    // The time is sent in UTC but the row is expected to say 11:05, so the list has to convert it
    // back to local time. carol's item has no time at all and must still give a named row.
    emit fixture_->w.api->conversationsLoaded(
        {QJsonObject{{"peer", kPeer},
                     {"text", "see you"},
                     {"createdAt", QDateTime(today, QTime(11, 5)).toUTC().toString(Qt::ISODate)}},
         QJsonObject{{"peer", "carol"}, {"text", "hello"}}});

    const QList<Node> nodes = tree(fixture_->w.mainPage);
    QCOMPARE(unnamedFocusable(nodes), QStringList());
    QStringList all = names(nodes);
    // bob's conversation row is the same in both languages, so it is added here and not in the
    // data. On failure the message lists every name found.
    for (const QString& name : expected + QStringList{"bob, 11:05, see you"})
        QVERIFY2(all.contains(name), qPrintable(name + QStringLiteral(" in ") + all.join(QStringLiteral(" | "))));
    // Every row is in the tree, whether or not it has a row widget.
    for (int i = 0; i < fixture_->w.messageList->count(); ++i)
        QVERIFY(!fixture_->w.messageList->rows().index(i).data(Qt::AccessibleTextRole).toString().isEmpty());
}

void TestAccessibility::settingsPagesAreNamed_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Swedish") << kSwedish;
    QTest::newRow("English") << kEnglish;
}

void TestAccessibility::settingsPagesAreNamed()
{
    QFETCH(int, language);
    QVERIFY(start(language));
    QTest::mouseClick(fixture_->w.railSettingsButton, Qt::LeftButton);
    SettingsView* view = fixture_->window->settings();
    QVERIFY(view->settingsStack);
    // Each section has to be selected before it is checked, because walk() does not enter the
    // hidden ones. The tree starts at the main page, so the rail around the settings is checked
    // again each time.
    for (int section = 0; section < SettingsView::kSectionCount; ++section) {
        view->selectSection(section);
        QTRY_COMPARE(view->settingsStack->currentIndex(), section);
        const QStringList unnamed = unnamedFocusable(tree(fixture_->w.mainPage));
        QVERIFY2(unnamed.isEmpty(), qPrintable(QString::number(section) + QStringLiteral(": ") + unnamed.join(", ")));
    }
}

void TestAccessibility::keys_data()
{
    // The first and third columns are object names: one is looked up with findChild(), the other
    // compared with the focused widget's objectName(). Renaming a widget means changing these
    // rows.
    QTest::addColumn<QString>("start"); // the focused control before the key
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("focused"); // the focused control after it
    QTest::addColumn<QString>("open");    // the open conversation after it

    const QKeyCombination ctrlK(Qt::ControlModifier, Qt::Key_K);
    const QKeyCombination ctrlF(Qt::ControlModifier, Qt::Key_F);
    QTest::newRow("Ctrl+K from the message field") << "msgInput" << ctrlK << "sideSearch"
                                                   << "bob";
    QTest::newRow("Ctrl+F with a conversation open: its find bar") << "dmList" << ctrlF << "findInput"
                                                                   << "bob";
    QTest::newRow("Ctrl+F from the message field") << "msgInput" << ctrlF << "findInput"
                                                   << "bob";
    QTest::newRow("Escape leaves the search") << "sideSearch" << QKeyCombination(Qt::Key_Escape) << "msgInput"
                                              << "bob";
    // The list holds bob in row 0 and carol in row 1 with bob open, so one step down must end at
    // carol with the focus in the message field.
    QTest::newRow("Down then Return opens the next row") << "dmList" << QKeyCombination(Qt::Key_Down) << "msgInput"
                                                         << "carol";
    QTest::newRow("Alt+Down: the next conversation")
        << "msgInput" << QKeyCombination(Qt::AltModifier, Qt::Key_Down) << "msgInput"
        << "carol";
    // bob is the first row, so there is nothing above to move to; the selection must not wrap
    // round to carol.
    QTest::newRow("Alt+Up at the top stays") << "msgInput" << QKeyCombination(Qt::AltModifier, Qt::Key_Up) << "msgInput"
                                             << "bob";
}

void TestAccessibility::keys()
{
    QFETCH(QString, start);
    QFETCH(QKeyCombination, key);
    QFETCH(QString, focused);
    QFETCH(QString, open);
    // The fetched column named start hides the member function, hence the explicit this.
    QVERIFY(this->start(kEnglish));
    emit fixture_->w.api->conversationsLoaded(
        {QJsonObject{{"peer", kPeer}, {"text", "hi"}}, QJsonObject{{"peer", "carol"}, {"text", "hello"}}});
    fixture_->clickItem(fixture_->w.dmList, 0);
    // Without this wait a key could arrive before bob's conversation is open, and the shortcuts
    // would be tested from the wrong state.
    QTRY_COMPARE(fixture_->window->state().currentPeer, kPeer);

    QWidget* from = fixture_->window->findChild<QWidget*>(start);
    QVERIFY(from);
    from->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), from);
    QTest::keyClick(from, key.key(), key.keyboardModifiers());
    // In the list the arrow only moves; Return opens the row it moved to.
    if (start == QLatin1String("dmList") && key.key() == Qt::Key_Down)
        QTest::keyClick(from, Qt::Key_Return);
    // For rows that stay at bob this holds immediately, so there the focus comparison below is
    // what shows the key had its effect.
    QTRY_COMPARE(fixture_->window->state().currentPeer, open);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);
}

void TestAccessibility::pageKeysScrollTheHistory()
{
    QVERIFY(start(kEnglish));
    QVERIFY(fixture_->openChat(kPeer));
    QJsonArray history;
    // Sixty messages one minute apart, the first 3600 seconds before the fixed time and the last
    // 60 before it, so none lies in the future. They are there to outgrow the view; the wait for a
    // positive maximum confirms it.
    for (int i = 0; i < 60; ++i)
        history.append(plainItem(kPeer, QStringLiteral("line %1").arg(i), fixedNow().addSecs(-3600 + i * 60)));
    emit fixture_->w.api->historyLoaded(kPeer, history);
    QScrollBar* bar = fixture_->w.messageList->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    const int bottom = bar->value();

    QTest::keyClick(fixture_->w.msgInput, Qt::Key_PageUp);
    // One page up from the bottom, or the very top if less than a page lies above: with a bottom
    // of 300 and a page of 400 the expected value is 0, not -100.
    QCOMPARE(bar->value(), qMax(0, bottom - bar->pageStep()));
    QTest::keyClick(fixture_->w.msgInput, Qt::Key_PageDown);
    QCOMPARE(bar->value(), bottom);
    // The keys scroll; the typed text stays where it is.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fixture_->w.msgInput));
}

void TestAccessibility::newMessagesAreAnnouncedOncePerRefresh()
{
    QVERIFY(start(kEnglish));
    QVERIFY(openChatWithHistory());
    auto* page = static_cast<ChatPage*>(fixture_->w.chatPage);
    // The platform without a bridge drops the events themselves; the page
    // reports each one it sends.
    QSignalSpy announced(page, &ChatPage::announced);
    const QDate today = fixedNow().date();
    // The earlier history without its 09:45 message, so this reply is shorter than what is shown.
    // The spy was created after the first load, which is why counting starts at zero.
    QJsonArray history{fromPeer(QStringLiteral("are you there?"), QDateTime(today, QTime(9, 30))),
                       plainItem(kMe, QStringLiteral("yes"), QDateTime(today, QTime(10, 0)))};

    // A message gone from the reply is no news.
    emit fixture_->w.api->historyLoaded(kPeer, history);
    QCOMPARE(announced.size(), 0);
    // Two from bob in one refresh: one announcement.
    history.append(plainItem(kPeer, QStringLiteral("one"), QDateTime(today, QTime(11, 0))));
    history.append(plainItem(kPeer, QStringLiteral("two"), QDateTime(today, QTime(11, 1))));
    emit fixture_->w.api->historyLoaded(kPeer, history);
    QCOMPARE(announced.size(), 1);
    // Several messages are summed up by number; a single one is announced with its text, as the
    // last comparison of this kind further down shows.
    QCOMPARE(page->liveAnnouncer->accessibleName(), QStringLiteral("2 new messages from bob"));
    // An unchanged refresh and an own message announce nothing.
    emit fixture_->w.api->historyLoaded(kPeer, history);
    history.append(plainItem(kMe, QStringLiteral("ok"), QDateTime(today, QTime(11, 2))));
    emit fixture_->w.api->historyLoaded(kPeer, history);
    // Still 1: the own message made the history longer, so growth alone must not trigger an
    // announcement.
    QCOMPARE(announced.size(), 1);
    // The same words again are news again, also where the message before regroups.
    history.append(plainItem(kPeer, QStringLiteral("one"), QDateTime(today, QTime(11, 3))));
    emit fixture_->w.api->historyLoaded(kPeer, history);
    history.append(plainItem(kPeer, QStringLiteral("one"), QDateTime(today, QTime(11, 4))));
    emit fixture_->w.api->historyLoaded(kPeer, history);
    // One for the pair, then one for each repeated "one", makes 3. The 11:03 message follows
    // alice's, the 11:04 message follows another from bob, so both positions in a group are
    // covered.
    QCOMPARE(announced.size(), 3);
    QCOMPARE(announced.last().first().toString(), QStringLiteral("New message from bob: one"));
    // Older history coming in above is not news.
    history.prepend(plainItem(kPeer, QStringLiteral("long ago"), QDateTime(today, QTime(8, 0))));
    emit fixture_->w.api->historyLoaded(kPeer, history);
    QCOMPARE(announced.size(), 3);
    // Another conversation starts silent.
    QVERIFY(fixture_->openChat(QStringLiteral("carol")));
    // carol's "hello" is new to the window, yet it belongs to the first load of her conversation
    // and the count stays at 3.
    emit fixture_->w.api->historyLoaded(QStringLiteral("carol"), {plainItem("carol", QStringLiteral("hello"))});
    QCOMPARE(announced.size(), 3);
}

// Creates the application object the widgets need and runs the slots in the order of their
// declaration. The include after it is required because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
