// The find bar of the open conversation: Ctrl+F opens it, matches are
// counted and marked as the words are typed, Enter and Shift+Enter go
// through them, Escape closes it and puts the view back.
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/findbar.h"
#include "ui/chat/historyview.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
constexpr int kEnglish = 1;
constexpr int kMessages = 80;
} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void findsMarksAndGoesBack();

private:
    ChatPage* page() const { return qobject_cast<ChatPage*>(fixture_->w.chatPage); }
    // The marks of every built row, as "row:marks" for the rows that have any.
    QStringList marked() const;

    std::unique_ptr<IsolatedAppData> userData_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestFindBar::initTestCase()
{
    // These histories are written as plain items; the signature checks have their own tests.
    ChatSession::setProofCheckForTests(false);
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    QVERIFY(ChatCrypto::generateKeyPair());
}

void TestFindBar::cleanup() { fixture_.reset(); }

QStringList TestFindBar::marked() const
{
    QStringList rows;
    HistoryView* list = fixture_->w.messageList;
    for (int i = 0; i < list->count(); ++i) {
        const int marks = int(list->rows().marksOf(i).ranges.size());
        if (marks > 0)
            rows << QStringLiteral("%1:%2").arg(i).arg(marks);
    }
    return rows;
}

void TestFindBar::findsMarksAndGoesBack()
{
    fixture_ = std::make_unique<SignedInWindow>();
    QVERIFY(fixture_->start(kEnglish, kMe, ChatCrypto::loadPublicKey()));
    QVERIFY(fixture_->openChat(kPeer));
    QJsonArray items;
    // "Café" in messages 5 and 40, "cafe" twice in 78; the rest plain.
    for (int i = 0; i < kMessages; ++i) {
        const QString text = i == 5 || i == 40 ? QStringLiteral("Café at noon?")
                             : i == 78         ? QStringLiteral("cafe, then CAFE")
                                               : QStringLiteral("line %1").arg(i);
        items.append(plainItem(i % 2 ? kPeer : kMe, text, fixedNow().addSecs(-3600 + i * 30)));
    }
    emit fixture_->w.api->historyLoaded(kPeer, items);
    // The reader scrolls once the rows have their sizes.
    QVERIFY(fixture_->rowsSettled());
    HistoryView* list = fixture_->w.messageList;
    QCOMPARE(list->count(), kMessages + 1);
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The reader scrolled up a little before finding.
    bar->setValue(bar->maximum() / 2);
    const int readAt = bar->value();

    QTest::keyClick(fixture_->w.msgInput, Qt::Key_F, Qt::ControlModifier);
    FindBar* findBar = page()->findBar;
    QTRY_VERIFY(findBar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), findBar->findInput);

    // Counted as typed: "ca" is in all four, then "caf" narrows nothing, "cafx" finds none.
    QTest::keyClicks(findBar->findInput, QStringLiteral("CA"));
    QCOMPARE(findBar->findCount->text(), QStringLiteral("4 of 4"));
    QTest::keyClicks(findBar->findInput, QStringLiteral("F"));
    QCOMPARE(findBar->findCount->text(), QStringLiteral("4 of 4"));
    // The newest is gone to, and its row (built) carries both marks.
    QTRY_VERIFY(marked().contains(QStringLiteral("%1:2").arg(kMessages - 1)));
    QTest::keyClick(findBar->findInput, Qt::Key_Return);
    QCOMPARE(findBar->findCount->text(), QStringLiteral("3 of 4"));
    QTest::keyClick(findBar->findInput, Qt::Key_Return);
    QCOMPARE(findBar->findCount->text(), QStringLiteral("2 of 4"));
    // Row 41 is message 40 (after the date separator), gone to and marked.
    QTRY_VERIFY(marked().contains(QStringLiteral("41:1")));
    QVERIFY(list->visualRect(list->rows().index(41)).intersects(list->viewport()->rect()));
    QTest::keyClick(findBar->findInput, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(findBar->findCount->text(), QStringLiteral("3 of 4"));
    QTest::keyClick(findBar->findInput, Qt::Key_F3);
    QCOMPARE(findBar->findCount->text(), QStringLiteral("2 of 4"));
    QTest::keyClicks(findBar->findInput, QStringLiteral("x"));
    QCOMPARE(findBar->findCount->text(), QStringLiteral("No matches"));
    QVERIFY(marked().isEmpty());
    QTest::keyClick(findBar->findInput, Qt::Key_Backspace);
    QCOMPARE(findBar->findCount->text(), QStringLiteral("4 of 4"));

    // Escape closes the bar, takes the marks away and puts the view back.
    QTest::keyClick(findBar->findInput, Qt::Key_Escape);
    QVERIFY(!findBar->isVisible());
    QVERIFY(marked().isEmpty());
    QTRY_COMPARE(bar->value(), readAt);
    QCOMPARE(QApplication::focusWidget(), fixture_->w.msgInput);
}

QTEST_MAIN(TestFindBar)
#include "test_findbar.moc"
