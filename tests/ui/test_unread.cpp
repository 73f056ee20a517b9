// Unread counts in the window, against the HTTP fixture: a table of events
// (a message arrives, the conversation is opened, the window is left, the
// reader scrolls up, an own message, a restart) and what the reader then
// sees: the row's count and spoken text, the rail's total and the title.
#include "api/apiclient.h"
#include "chat/historywindow.h"
#include "chat/unreadfile.h"
#include "tests/ui/chatwindowfixture.h"
#include "tests/ui/pagedhistory.h"
#include "ui/chat/chatpage.h"
#include "ui/notify/unreadtracker.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ChatWindowTest;

namespace {

const QString kMe = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
constexpr int kEnglish = 1;
// Enough messages at the start for the history to scroll.
constexpr int kEarlierMessages = 30;
// A backlog longer than a page of the tracker's asks (and below a badge's
// "99+"), with an own message (from another device) every tenth.
constexpr int kBacklog = ApiClient::kNewMessagesPage + 30;
constexpr int kOwnEvery = 10;

QJsonObject messageItem(int id, const QString& from, const QString& to)
{
    QJsonObject item = plainItem(from, QStringLiteral("message %1").arg(id), fixedNow().addSecs(id - 1000));
    item.insert(QStringLiteral("id"), QString::number(id));
    item.insert(QStringLiteral("to"), to);
    return item;
}

} // namespace

class TestUnread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void countsFollowWhatIsRead_data();
    void countsFollowWhatIsRead();

private:
    bool start();
    // The conversation list shows bob's newest message, and his history holds every one.
    bool poll();
    bool arrive(const QString& from);
    QString bobRowText() const;
    QString railBadge() const;

    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
    QJsonArray history_;    // bob's conversation, oldest first
    bool paged_ = false;    // the service pages histories
    qsizetype largest_ = 0; // the most history items one answer handed over
    QWidget other_;         // takes the focus away from the window
};

void TestUnread::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
}

void TestUnread::cleanup()
{
    fixture_.reset();
    other_.hide();
    QFile::remove(UnreadFile::path(IsolatedAppData::directory(), kMe));
}

bool TestUnread::start()
{
    fixture_ = std::make_unique<SignedInWindow>();
    if (!fixture_->start(kEnglish, kMe, myKey_.publicBase64))
        return false;
    fixture_->window->activateWindow();
    return QTest::qWaitForWindowActive(fixture_->window.get()) && poll();
}

bool TestUnread::poll()
{
    SignedInWindow& f = *fixture_;
    if (paged_) {
        f.server.setAnswerer("GET", "/api/chat/history/bob", [this](const FakeHttpServer::Request& request) {
            qsizetype handed = 0;
            FakeHttpServer::Reply reply = PagedHistory::reply(history_, request, &handed);
            largest_ = std::max(largest_, handed);
            return reply;
        });
    } else {
        f.server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QJsonDocument(history_)));
    }
    QJsonObject newest = history_.last().toObject();
    newest.insert(QStringLiteral("peer"), kBob);
    emit f.w.api->conversationsLoaded(QJsonArray{newest});
    return f.settle();
}

bool TestUnread::arrive(const QString& from)
{
    const int id = int(history_.size()) + 1;
    history_.append(messageItem(id, from, from == kMe ? kBob : kMe));
    return poll();
}

QString TestUnread::bobRowText() const
{
    QListWidget* list = fixture_->w.dmList;
    return list->count() > 0 ? list->item(0)->data(Qt::AccessibleTextRole).toString() : QString();
}

QString TestUnread::railBadge() const
{
    auto* badge = fixture_->window->findChild<QLabel*>(QStringLiteral("railUnreadBadge"));
    return badge && badge->isVisibleTo(fixture_->window.get()) ? badge->text() : QString();
}

// Events, one per string:
//   "bob" / "me"  bob (or alice, from any device) writes in their conversation; the list shows it
//   "open"        alice opens bob's conversation (a click on its row)
//   "leave"       another window takes the focus; "come back" gives it back
//   "scroll up"   the open conversation is scrolled to its oldest message; "scroll down" to its end
//   "settings"    the settings view takes the centre; "messages" brings the conversation back
//   "paged"       the service pages histories, for the whole row (else it always sends the whole)
//   "backlog"     kBacklog messages arrive at once, every kOwnEvery-th an own one, the last bob's
//   "restart"     the window closes and a new one signs in
//   "bob while closed"  the same, with a message of bob's in between
void TestUnread::countsFollowWhatIsRead_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("unread");

    QTest::newRow("history before the sign-in is not news") << QStringList{} << 0;
    QTest::newRow("a message arrives") << QStringList{"bob"} << 1;
    QTest::newRow("three arrive") << QStringList{"bob", "bob", "bob"} << 3;
    QTest::newRow("opening reads them") << QStringList{"bob", "bob", "open"} << 0;
    QTest::newRow("read while open in the active window") << QStringList{"open", "bob", "bob"} << 0;
    QTest::newRow("counted while the window is left") << QStringList{"open", "leave", "bob", "bob"} << 2;
    QTest::newRow("coming back reads them") << QStringList{"open", "leave", "bob", "come back"} << 0;
    QTest::newRow("counted while scrolled up") << QStringList{"open", "scroll up", "bob"} << 1;
    QTest::newRow("scrolling to the end reads them") << QStringList{"open", "scroll up", "bob", "scroll down"} << 0;
    QTest::newRow("counted while the settings show") << QStringList{"open", "settings", "bob"} << 1;
    QTest::newRow("back from the settings reads them") << QStringList{"open", "settings", "bob", "messages"} << 0;
    QTest::newRow("an own message is no news") << QStringList{"me"} << 0;
    QTest::newRow("an own reply has read what came before") << QStringList{"bob", "bob", "me"} << 0;
    QTest::newRow("counted after an own reply") << QStringList{"me", "bob"} << 1;
    QTest::newRow("a restart keeps the count") << QStringList{"bob", "bob", "restart"} << 2;
    QTest::newRow("a restart, then more") << QStringList{"bob", "restart", "bob"} << 2;
    QTest::newRow("what came while closed is counted") << QStringList{"bob", "restart", "bob"} << 2;
    const int backlog = kBacklog - (kBacklog - 1) / kOwnEvery;
    QTest::newRow("a long backlog") << QStringList{"backlog"} << backlog;
    QTest::newRow("paged: three arrive") << QStringList{"paged", "bob", "bob", "bob"} << 3;
    QTest::newRow("paged: a long backlog") << QStringList{"paged", "backlog"} << backlog;
    QTest::newRow("paged: more after a long backlog") << QStringList{"paged", "backlog", "bob"} << backlog + 1;
    QTest::newRow("paged: opening reads a long backlog") << QStringList{"paged", "backlog", "open"} << 0;
    QTest::newRow("paged: a long backlog after a restart")
        << QStringList{"paged", "bob", "restart", "backlog"} << backlog + 1;
}

void TestUnread::countsFollowWhatIsRead()
{
    QFETCH(QStringList, events);
    QFETCH(int, unread);

    history_ = {};
    paged_ = events.contains(QStringLiteral("paged"));
    largest_ = 0;
    for (int id = 1; id <= kEarlierMessages; ++id)
        history_.append(messageItem(id, id % 2 ? kBob : kMe, id % 2 ? kMe : kBob));
    QVERIFY(start());
    for (const QString& event : std::as_const(events)) {
        SignedInWindow& f = *fixture_;
        QScrollBar* bar = f.w.messageList->verticalScrollBar();
        if (event == QLatin1String("bob") || event == QLatin1String("me")) {
            QVERIFY(arrive(event == QLatin1String("me") ? kMe : kBob));
        } else if (event == QLatin1String("paged")) {
            // set for the whole row at its start
        } else if (event == QLatin1String("backlog")) {
            for (int i = 1; i <= kBacklog; ++i) {
                const int id = int(history_.size()) + 1;
                const bool own = i % kOwnEvery == 0 && i != kBacklog;
                history_.append(messageItem(id, own ? kMe : kBob, own ? kBob : kMe));
            }
            QVERIFY(poll());
        } else if (event == QLatin1String("open")) {
            f.clickItem(f.w.dmList, 0);
            QVERIFY(f.settle());
            QTRY_VERIFY(f.w.messageList->count() > kEarlierMessages);
            QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        } else if (event == QLatin1String("leave")) {
            other_.show();
            other_.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other_));
        } else if (event == QLatin1String("come back")) {
            f.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        } else if (event == QLatin1String("scroll up")) {
            bar->setValue(bar->minimum());
        } else if (event == QLatin1String("scroll down")) {
            bar->setValue(bar->maximum());
        } else if (event == QLatin1String("settings")) {
            QTest::mouseClick(f.w.railSettingsButton, Qt::LeftButton);
        } else if (event == QLatin1String("messages")) {
            QTest::mouseClick(f.w.railMessagesButton, Qt::LeftButton);
        } else if (event == QLatin1String("restart") || event == QLatin1String("bob while closed")) {
            fixture_.reset();
            if (event != QLatin1String("restart"))
                history_.append(messageItem(int(history_.size()) + 1, kBob, kMe));
            QVERIFY(start());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
        }
        QVERIFY(fixture_->settle());
    }

    const MainWindow& window = *fixture_->window;
    // However long the backlog, each answer of a paging service hands over at most a page.
    if (paged_)
        QVERIFY2(largest_ <= ApiClient::kNewMessagesPage, qPrintable(QString::number(largest_)));
    QCOMPARE(window.unreadCounts().count(kBob), unread);
    QCOMPARE(window.unreadCounts().total(), unread);
    QCOMPARE(window.windowTitle(),
             unread > 0 ? QStringLiteral("(%1) Kestrune").arg(unread) : QStringLiteral("Kestrune"));
    QCOMPARE(railBadge(), unread > 0 ? QString::number(unread) : QString());
    QCOMPARE(fixture_->w.railMessagesButton->accessibleName(),
             unread > 0 ? QStringLiteral("Messages, %1 unread").arg(unread) : QStringLiteral("Messages"));
    const QString spoken = bobRowText();
    QVERIFY2(unread > 0 ? spoken.startsWith(QStringLiteral("bob, %1 unread, ").arg(unread))
                        : !spoken.contains(QStringLiteral("unread")),
             qPrintable(spoken));
    QWidget* row = fixture_->w.dmList->itemWidget(fixture_->w.dmList->item(0));
    auto* badge = row->findChild<QLabel*>(QStringLiteral("conversationUnread"));
    QCOMPARE(badge ? badge->text() : QString(), unread > 0 ? QString::number(unread) : QString());
}

QTEST_MAIN(TestUnread)
#include "test_unread.moc"
