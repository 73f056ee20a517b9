// The chat page in the window: which history replies it takes, how messages
// and separators come out as painted rows, and the bubble layout.
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/historyview.h"

#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {

const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
constexpr int kEnglish = 1;
constexpr int kSwedish = 0;

struct RowView
{
    QString kind; // "separator", "message", or "not measured"
    QString text; // separator text or message text
    bool mine = false;
    bool avatar = false;
    bool placeholder = false;
    QString author; // empty when not shown
    QString time;   // empty when not shown
    QSize size;     // the row's size hint

    bool operator==(const RowView& other) const = default;
};

// A history of plain items from a compact description: one "author:minutes"
// per item, minutes counted from a day before fixedNow() (1440 is fixedNow()).
QJsonArray history(const QStringList& spec)
{
    QJsonArray items;
    for (const QString& one : spec) {
        const QStringList parts = one.split(':');
        const QString author = parts.at(0) == QLatin1String("me") ? kMe : kPeer;
        const int minutes = parts.at(1).toInt();
        items.append(plainItem(author, QStringLiteral("%1 at %2").arg(author).arg(minutes),
                               fixedNow().addDays(-1).addSecs(qint64(minutes) * 60)));
    }
    return items;
}

} // namespace

class TestChatView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void emptyHistoryClearsTheList();
    void replyForAnotherPeerIsDropped_data();
    void replyForAnotherPeerIsDropped();
    void bubbleSideAndColour_data();
    void bubbleSideAndColour();
    void messageThisDeviceCannotOpen_data();
    void messageThisDeviceCannotOpen();
    void groupsAndSeparatorsInTheList();
    void bubbleNeverWiderThanItsMaximum_data();
    void bubbleNeverWiderThanItsMaximum();
    void listEndsScrolledToTheBottom();
    void changedReplyEqualsAFullRebuild_data();
    void changedReplyEqualsAFullRebuild();
    void otherPeerDuringBackgroundOpening();
    void longHistoryBuildsRowsNearTheView();
    void unchangedOwnListRebuildsNothing();

private:
    bool start(int language = kEnglish);
    bool openChat(const QString& peer);
    void deliver(const QString& peer, const QJsonArray& items);
    QList<RowView> rows() const;
    // Where the row's parts are painted now.
    RowPainter::Geometry geometry(int index) const;
    QJsonObject fromPeer(const QString& text, const QDateTime& at = QDateTime()) const;
    QJsonObject fromMe(const QString& text, const QDateTime& at = QDateTime()) const;

    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair peerKey_;
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestChatView::initTestCase()
{
    // These histories are written as plain items; the signature checks have their own tests.
    ChatSession::setProofCheckForTests(false);
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    peerKey_ = storedKeyPair();
    myKey_ = storedKeyPair(); // the key store keeps this one: this device's pair
    QVERIFY(!peerKey_.publicBase64.isEmpty() && !myKey_.publicBase64.isEmpty());
}

void TestChatView::cleanup() { fixture_.reset(); }

bool TestChatView::start(int language)
{
    fixture_ = std::make_unique<SignedInWindow>();
    return fixture_->start(language, kMe, myKey_.publicBase64);
}

bool TestChatView::openChat(const QString& peer) { return fixture_->openChat(peer); }

void TestChatView::deliver(const QString& peer, const QJsonArray& items)
{
    emit fixture_->w.api->historyLoaded(peer, items);
    // What the reader sees once the page has measured and built its rows.
    QVERIFY(fixture_->rowsSettled());
}

RowPainter::Geometry TestChatView::geometry(int index) const { return fixture_->w.messageList->geometryOf(index); }

QList<RowView> TestChatView::rows() const
{
    QList<RowView> views;
    HistoryView* list = fixture_->w.messageList;
    for (int i = 0; i < list->count(); ++i) {
        const ChatCore::HistoryRow& row = list->rows().rowAt(i);
        const RowPainter::Geometry parts = geometry(i);
        RowView view;
        if (!list->rows().isMeasured(i)) {
            view.kind = QStringLiteral("not measured");
        } else if (row.kind == ChatCore::HistoryRow::Kind::Separator) {
            view.kind = QStringLiteral("separator");
            // Painted: the date has its place in the row.
            view.text = parts.label.isEmpty() ? QString() : list->rows().index(i).data().toString();
        } else {
            view.kind = QStringLiteral("message");
            view.text = list->rows().index(i).data().toString();
            view.mine = row.message.entry.mine;
            // What is painted: an avatar, or the empty column where it would be.
            view.avatar = !parts.avatar.isEmpty();
            view.placeholder = !view.mine && !view.avatar
                               && parts.bubble.left() - parts.avatar.left()
                                      == ChatLayout::kMessageAvatarSize + ChatLayout::kMessageRowSpacing;
            if (!parts.author.isEmpty())
                view.author = row.message.entry.from;
            if (!parts.time.isEmpty())
                view.time = row.message.timeText;
        }
        view.size = list->rows().index(i).data(Qt::SizeHintRole).toSize();
        views.append(view);
    }
    return views;
}

QJsonObject TestChatView::fromPeer(const QString& text, const QDateTime& at) const
{
    return sealedItem(kPeer, text, {deviceEntry(fixture_->w.api->deviceId(), myKey_.publicBase64)}, {}, at);
}

QJsonObject TestChatView::fromMe(const QString& text, const QDateTime& at) const
{
    return sealedItem(kMe, text, {deviceEntry(QStringLiteral("bob-laptop"), peerKey_.publicBase64)},
                      {deviceEntry(fixture_->w.api->deviceId(), myKey_.publicBase64)}, at);
}

void TestChatView::emptyHistoryClearsTheList()
{
    QVERIFY(start());
    QVERIFY(openChat(kPeer));
    deliver(kPeer, {fromPeer(QStringLiteral("one")), fromMe(QStringLiteral("two"))});
    QCOMPARE(rows().size(), 3); // separator and two messages

    deliver(kPeer, {});
    QCOMPARE(fixture_->w.messageList->count(), 0);
}

void TestChatView::replyForAnotherPeerIsDropped_data()
{
    QTest::addColumn<QString>("replyPeer");
    QTest::newRow("late reply for the previous conversation") << kPeer;
    QTest::newRow("name differs only in case") << QStringLiteral("Carol");
    QTest::newRow("name with surrounding spaces") << QStringLiteral(" carol ");
}

void TestChatView::replyForAnotherPeerIsDropped()
{
    QFETCH(QString, replyPeer);
    QVERIFY(start());
    QVERIFY(openChat(kPeer));
    deliver(kPeer, {fromPeer(QStringLiteral("from the first conversation"))});

    QVERIFY(openChat(QStringLiteral("carol")));
    QCOMPARE(fixture_->w.centerTitle->text(), QStringLiteral("carol"));
    // The previous messages stay until carol's history arrives.
    QCOMPARE(rows().last().text, QStringLiteral("from the first conversation"));

    deliver(replyPeer, {plainItem(QStringLiteral("carol"), QStringLiteral("must not show"))});
    QCOMPARE(rows().size(), 2);
    QCOMPARE(rows().last().text, QStringLiteral("from the first conversation"));

    deliver(QStringLiteral("carol"), {plainItem(QStringLiteral("carol"), QStringLiteral("carol's own"))});
    QCOMPARE(rows().size(), 2);
    QCOMPARE(rows().last().text, QStringLiteral("carol's own"));
}

void TestChatView::bubbleSideAndColour_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("light"); // after switching to the light theme

    QTest::newRow("own") << kMe << true << QStringLiteral("#2a5a8a") << QStringLiteral("#d6e6f8");
    QTest::newRow("own, author in upper case")
        << kMe.toUpper() << true << QStringLiteral("#2a5a8a") << QStringLiteral("#d6e6f8");
    QTest::newRow("peer") << kPeer << false << QStringLiteral("#1e2d3d") << QStringLiteral("#eef1f6");
}

void TestChatView::bubbleSideAndColour()
{
    QFETCH(QString, from);
    QFETCH(bool, mine);
    QFETCH(QString, colour);
    QFETCH(QString, light);

    QVERIFY(start());
    QVERIFY(openChat(kPeer));
    // A real envelope: the author opens the sender copy, the peer a recipient copy.
    const QString text = QStringLiteral("Hej 👋 — sealed for this device");
    const QJsonObject item = mine ? sealedItem(from, text, {deviceEntry("bob-laptop", peerKey_.publicBase64)},
                                               {deviceEntry(fixture_->w.api->deviceId(), myKey_.publicBase64)})
                                  : fromPeer(text);
    deliver(kPeer, {item});

    const QList<RowView> views = rows();
    QCOMPARE(views.size(), 2);
    QCOMPARE(views.at(1).text, text);
    QCOMPARE(views.at(1).mine, mine);
    QCOMPARE(views.at(1).avatar, !mine);
    QCOMPARE(views.at(1).author, mine ? QString() : from);
    QVERIFY(!views.at(1).placeholder);

    HistoryView* list = fixture_->w.messageList;
    const RowPainter::Geometry parts = geometry(1);
    // The colour the theme paints it with, read off the painted list (the
    // bubble's top edge, clear of the rounded corners and the text).
    const auto paintedAt = [list](const QPoint& point) { return list->viewport()->grab().toImage().pixelColor(point); };
    const QPoint edge(parts.bubble.center().x(), parts.bubble.top() + 1);
    QCOMPARE(paintedAt(edge), QColor(colour));
    // The theme switch recolours the rows already shown.
    fixture_->window->setDarkTheme(false);
    QCOMPARE(paintedAt(edge), QColor(light));
    fixture_->window->setDarkTheme(true);
    QCOMPARE(paintedAt(edge), QColor(colour));

    // Laid out in the list: own bubbles hug the right edge, peer bubbles the
    // left one after the avatar.
    const int rowWidth = list->visualRect(list->rows().index(1)).width();
    QCOMPARE(rowWidth, list->viewport()->width());
    QVERIFY(parts.bubble.width() < rowWidth / 2);
    if (mine)
        QCOMPARE(rowWidth - 1 - parts.bubble.right(), 14);
    else
        QCOMPARE(parts.bubble.left(), 14 + 34 + 8);
}

void TestChatView::messageThisDeviceCannotOpen_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("tamper");
    QTest::addColumn<bool>("old"); // sent before this device was registered (at sign-in)
    QTest::addColumn<QString>("expected");

    QTest::newRow("no copy for this device, English")
        << kEnglish << false << false
        << QStringLiteral("🔒 Not sealed for this device (sent by an older client or another program)");
    QTest::newRow("no copy for this device, Swedish")
        << kSwedish << false << false
        << QStringLiteral("🔒 Inte krypterat för den här enheten (skickat med en äldre klient eller ett annat program)");
    QTest::newRow("no copy, sent before this device")
        << kEnglish << false << true
        << QStringLiteral("🔒 Sent before this device was registered – it cannot be opened here");
    QTest::newRow("tampered text") << kEnglish << true << false
                                   << QStringLiteral("🔒 This message is damaged and cannot be opened");
}

void TestChatView::messageThisDeviceCannotOpen()
{
    QFETCH(int, language);
    QFETCH(bool, tamper);
    QFETCH(bool, old);
    QFETCH(QString, expected);

    QVERIFY(start(language));
    QVERIFY(openChat(kPeer));
    QJsonObject item;
    if (tamper) {
        item = fromPeer(QStringLiteral("secret"));
        QByteArray sealed = QByteArray::fromBase64(item.value("text").toString().toLatin1());
        sealed[0] = char(sealed.at(0) ^ 1);
        item.insert(QStringLiteral("text"), QString::fromLatin1(sealed.toBase64()));
    } else {
        // The window signed in just now; a day before the test's clock is long before that.
        item = sealedItem(kPeer, QStringLiteral("secret"), {deviceEntry("someone-else", peerKey_.publicBase64)}, {},
                          old ? QDateTime(QDate(2000, 1, 1), QTime(12, 0)) : QDateTime());
    }
    deliver(kPeer, {item, plainItem(kPeer, QStringLiteral("after it"))});

    const QList<RowView> views = rows();
    QCOMPARE(views.size(), old ? 4 : 3); // an old message has a day of its own
    QCOMPARE(views.at(1).text, expected);
    QCOMPARE(views.last().text, QStringLiteral("after it"));
}

void TestChatView::groupsAndSeparatorsInTheList()
{
    QVERIFY(start());
    QVERIFY(openChat(kPeer));
    const QDate today = fixedNow().date();
    const QDate yesterday = today.addDays(-1);
    deliver(kPeer, {
                       fromPeer(QStringLiteral("late yesterday"), QDateTime(yesterday, QTime(23, 58))),
                       fromPeer(QStringLiteral("one"), QDateTime(today, QTime(10, 0, 0))),
                       fromPeer(QStringLiteral("two"), QDateTime(today, QTime(10, 2, 0))),
                       fromPeer(QStringLiteral("three"), QDateTime(today, QTime(10, 6, 59))),
                       fromPeer(QStringLiteral("anew"), QDateTime(today, QTime(10, 12, 0))),
                       fromMe(QStringLiteral("mine"), QDateTime(today, QTime(10, 13, 0))),
                   });

    const QList<RowView> views = rows();
    QCOMPARE(views.size(), 8);
    QCOMPARE(views.at(0).kind, QStringLiteral("separator"));
    QCOMPARE(views.at(0).text, QStringLiteral("Yesterday"));
    QCOMPARE(views.at(1).text, QStringLiteral("late yesterday"));
    QCOMPARE(views.at(1).time, QStringLiteral("23:58"));
    QCOMPARE(views.at(2).kind, QStringLiteral("separator"));
    QCOMPARE(views.at(2).text, QStringLiteral("Today"));

    struct Expected
    {
        const char* text;
        bool avatar;
        bool author;
        const char* time;
    };
    const Expected expected[] = {
        {"one", true, true, ""},       {"two", false, false, ""},       {"three", false, false, "10:06"},
        {"anew", true, true, "10:12"}, {"mine", false, false, "10:13"},
    };
    for (int i = 0; i < 5; ++i) {
        const RowView& view = views.at(3 + i);
        const Expected& want = expected[i];
        QCOMPARE(view.kind, QStringLiteral("message"));
        QCOMPARE(view.text, QString::fromUtf8(want.text));
        QCOMPARE(view.avatar, want.avatar);
        QCOMPARE(view.placeholder, !want.avatar && !view.mine);
        QCOMPARE(view.author, want.author ? kPeer : QString());
        QCOMPARE(view.time, QString::fromLatin1(want.time));
    }
}

// Every window width from the minimum up, and texts of every shape: no row is
// wider than the list's view, no bubble wider than 520 pixels, every text is
// whole inside its bubble, and a text that fits on a line is not wrapped
// early. Also for a window narrowed while the conversation is open.
void TestChatView::bubbleNeverWiderThanItsMaximum_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("narrowed");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char*, QString>> texts{
        {"long text of words", QStringLiteral("word ").repeated(400).trimmed()},
        {"one unbroken word", QStringLiteral("x").repeated(600)},
        {"a long link", QStringLiteral("see https://example.org/") + QStringLiteral("path/").repeated(12)
                            + QStringLiteral("?q=") + QString(120, QLatin1Char('a'))},
        {"lines", QStringLiteral("first line\nsecond, a little longer\n\nfourth")},
        {"short text", QStringLiteral("ok")},
        {"a sentence that fits on one line", QStringLiteral("Absolut, jag tar med kaffe ☕ till mötet")},
    };
    for (int width : {800, 950, 1600}) {
        for (const auto& [name, text] : texts)
            QTest::addRow("%d px, %s", width, name) << width << false << text;
    }
    for (const auto& [name, text] : texts)
        QTest::addRow("narrowed to 800 px, %s", name) << 800 << true << text;
}

void TestChatView::bubbleNeverWiderThanItsMaximum()
{
    QFETCH(int, windowWidth);
    QFETCH(bool, narrowed);
    QFETCH(QString, text);
    QVERIFY(start());
    fixture_->window->resize(narrowed ? 1600 : windowWidth, 800);
    QVERIFY(openChat(kPeer));
    deliver(kPeer, {fromPeer(text), fromMe(text)});
    HistoryView* list = fixture_->w.messageList;
    const int wideLayout = list->painter().width();
    if (narrowed) {
        fixture_->window->resize(windowWidth, 800);
        // Laid out again for the narrower view.
        QTRY_VERIFY(list->painter().width() < wideLayout);
    }
    QCOMPARE(fixture_->window->width(), windowWidth);
    QTRY_VERIFY(list->rows().unmeasuredCount() == 0);
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    const int viewWidth = list->viewport()->width();
    // The text's own font, as the sheet gives it to the rows.
    const auto* styled = list->findChild<QLabel*>(QStringLiteral("messageText"));
    QVERIFY(styled);
    for (int i = 1; i <= 2; ++i) {
        const QRect row = list->visualRect(list->rows().index(i));
        QCOMPARE(row.width(), viewWidth);
        QVERIFY(list->rows().index(i).data(Qt::SizeHintRole).toSize().width() <= viewWidth);
        const RowPainter::Geometry parts = geometry(i);
        QVERIFY2(parts.bubble.width() <= 520, qPrintable(QString::number(parts.bubble.width())));
        QVERIFY(parts.bubble.width() > 0);
        QVERIFY2(parts.bubble.left() >= 0 && parts.bubble.right() < viewWidth,
                 qPrintable(QStringLiteral("bubble %1..%2 in a view %3 px wide")
                                .arg(parts.bubble.left())
                                .arg(parts.bubble.right())
                                .arg(viewWidth)));
        QVERIFY(parts.bubble.contains(parts.text));
        // The whole text is inside the row: wrapped, not cut off at the bottom,
        // as high as a label of the same font needs it at that width.
        QLabel reference;
        reference.setFont(styled->font());
        reference.setWordWrap(true);
        reference.setText(text);
        QVERIFY2(parts.text.height() >= reference.heightForWidth(parts.text.width()),
                 qPrintable(QStringLiteral("text %1 px high, a label needs %2")
                                .arg(parts.text.height())
                                .arg(reference.heightForWidth(parts.text.width()))));
        QVERIFY(parts.bubble.bottom() <= row.bottom());
        // A text that fits within the bubble is not wrapped early.
        const QFontMetrics metrics(styled->font());
        int textWidth = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
        const bool mine = list->rows().rowAt(i).message.entry.mine;
        if (textWidth < ChatLayout::bubbleTextWidth(ChatLayout::layoutWidth(viewWidth), mine))
            QVERIFY2(parts.text.width() >= textWidth,
                     qPrintable(QStringLiteral("text %1 px wide, needs %2").arg(parts.text.width()).arg(textWidth)));
    }
}

void TestChatView::listEndsScrolledToTheBottom()
{
    QVERIFY(start());
    QVERIFY(openChat(kPeer));
    QJsonArray items;
    for (int i = 0; i < 40; ++i)
        items.append(plainItem(i % 3 ? kPeer : kMe, QStringLiteral("message %1").arg(i),
                               fixedNow().addSecs(-3600 + 400 * i / 4)));
    deliver(kPeer, items);
    QScrollBar* bar = fixture_->w.messageList->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // The user scrolled up to read; a refresh that brings nothing new leaves
    // the rows (and the reading position) alone.
    HistoryView* list = fixture_->w.messageList;
    list->scrollTo(list->rows().index(10), QAbstractItemView::PositionAtTop);
    // The row read at the top: its text and where it is on screen.
    const auto topRow = [list] {
        const QModelIndex top = list->indexAt(QPoint(0, 0));
        return std::pair{top.data().toString(), list->visualRect(top).top()};
    };
    const auto read = topRow();
    QVERIFY(!read.first.isEmpty());
    deliver(kPeer, items);
    QCOMPARE(topRow(), read);

    // A new message while reading further up: the rows above stay, the one
    // being read stays at the top, and the list does not jump down.
    items.append(plainItem(kPeer, QStringLiteral("one more"), fixedNow()));
    deliver(kPeer, items);
    QCOMPARE(list->count(), rows().size());
    QCOMPARE(rows().last().text, QStringLiteral("one more"));
    QCOMPARE(topRow(), read);
    QVERIFY(bar->value() < bar->maximum());

    // At the bottom, the next message is followed.
    list->scrollToBottom();
    QTRY_COMPARE(bar->value(), bar->maximum());
    items.append(plainItem(kPeer, QStringLiteral("and another"), fixedNow()));
    deliver(kPeer, items);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(rows().last().text, QStringLiteral("and another"));
}

void TestChatView::changedReplyEqualsAFullRebuild_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    const QStringList base{"bob:600", "bob:602", "me:610", "me:611", "bob:620"};
    QTest::newRow("appended to the last group") << base << base + QStringList{"bob:622"};
    QTest::newRow("starting a new group") << base << base + QStringList{"bob:640"};
    QTest::newRow("on a new day") << base << base + QStringList{"bob:1441"};
    QTest::newRow("from the other side") << base << base + QStringList{"me:621"};
    QTest::newRow("several at once") << base << base + QStringList{"bob:621", "me:623", "me:624", "bob:1439"};
    QTest::newRow("an item removed") << base << QStringList{"bob:600", "me:610", "me:611", "bob:620"};
    QTest::newRow("the last item removed") << base << QStringList{"bob:600", "bob:602", "me:610", "me:611"};
    QTest::newRow("a reply reordered") << base << QStringList{"bob:600", "me:610", "bob:602", "me:611", "bob:620"};
    QTest::newRow("an earlier day added") << base << QStringList{"me:100"} + base;
}

void TestChatView::changedReplyEqualsAFullRebuild()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QVERIFY(start(kEnglish));
    QVERIFY(openChat(kPeer));
    deliver(kPeer, history(before));
    deliver(kPeer, history(after));
    const QList<RowView> incremental = rows();

    fixture_.reset(); // its end releases the fixed clock
    QVERIFY(start(kEnglish));
    QVERIFY(openChat(kPeer));
    deliver(kPeer, history(after));
    const QList<RowView> full = rows();
    QCOMPARE(incremental.size(), full.size());
    for (qsizetype i = 0; i < full.size(); ++i) {
        const RowView& a = incremental.at(i);
        const RowView& b = full.at(i);
        QVERIFY2(a == b, qPrintable(QStringLiteral("row %1: %2 %3 %4x%5 / %6 %7 %8x%9")
                                        .arg(i)
                                        .arg(a.kind, a.text)
                                        .arg(a.size.width())
                                        .arg(a.size.height())
                                        .arg(b.kind, b.text)
                                        .arg(b.size.width())
                                        .arg(b.size.height())));
    }
}

void TestChatView::otherPeerDuringBackgroundOpening()
{
    QVERIFY(start(kEnglish));
    QVERIFY(openChat(kPeer));
    // More envelopes than are opened at once: they open on the thread pool.
    QJsonArray items;
    for (int i = 0; i < 24; ++i)
        items.append(fromPeer(QStringLiteral("sealed %1").arg(i), fixedNow().addSecs(-3600 + 60 * i)));
    deliver(kPeer, items);
    QCOMPARE(fixture_->w.messageList->count(), 0);
    // While they open, a late reply for another conversation arrives.
    deliver(QStringLiteral("carol"), QJsonArray{plainItem(QStringLiteral("carol"), QStringLiteral("not here"))});
    QCOMPARE(fixture_->w.messageList->count(), 0);
    QTRY_COMPARE(fixture_->w.messageList->count(), 25);
    QVERIFY(fixture_->rowsSettled());
    const QList<RowView> shown = rows();
    QCOMPARE(shown.at(1).text, QStringLiteral("sealed 0"));
    QCOMPARE(shown.last().text, QStringLiteral("sealed 23"));
    for (const RowView& row : shown)
        QVERIFY(row.text != QStringLiteral("not here"));
}

void TestChatView::longHistoryBuildsRowsNearTheView()
{
    QVERIFY(start(kEnglish));
    QVERIFY(openChat(kPeer));
    QJsonArray items;
    constexpr int kMessages = 400;
    for (int i = 0; i < kMessages; ++i)
        items.append(plainItem(i % 3 ? kPeer : kMe, QStringLiteral("message %1 ").arg(i).repeated(1 + i % 7),
                               fixedNow().addSecs(-kMessages * 200 + 200 * i)));
    emit fixture_->w.api->historyLoaded(kPeer, items);
    HistoryView* list = fixture_->w.messageList;
    QCOMPARE(list->count(), kMessages + 2); // two days
    // A long list measures its rows a few at a time, in turns of the event loop.
    QVERIFY(list->rows().unmeasuredCount() > 0);
    QVERIFY(fixture_->rowsSettled());
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());

    // No row has a widget: every row is painted, with the size it was measured to.
    QVERIFY(list->viewport()->findChildren<QWidget*>().isEmpty());
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->rows().index(i).data(Qt::SizeHintRole).toSize(),
                 list->painter().sizeHint(list->rows().rowAt(i)));

    // Scrolling to the top paints the first row there.
    bar->setValue(0);
    const QModelIndex top = list->indexAt(QPoint(0, 0));
    QCOMPARE(top.row(), 0);
    QCOMPARE(top.data().toString(), QStringLiteral("Yesterday"));
}

// The own list comes again every few minutes, mostly unchanged: then the
// open conversation is neither rebuilt nor opened again at the next poll.
void TestChatView::unchangedOwnListRebuildsNothing()
{
    QVERIFY(start());
    QVERIFY(openChat(kPeer));
    const QJsonArray items{fromPeer(QStringLiteral("one")), fromMe(QStringLiteral("two"))};
    deliver(kPeer, items);
    QCOMPARE(rows().size(), 3);
    ChatSession& session = fixture_->window->chatSession();
    const quint64 opened = session.decryptionCount();
    const quint64 generation = session.trustGeneration();
    HistoryModel* model = &fixture_->w.messageList->rows();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    emit fixture_->w.api->myDeviceKeysLoaded(fixture_->window->state().myDeviceKeys);
    deliver(kPeer, items);
    QCOMPARE(session.trustGeneration(), generation);
    QCOMPARE(session.decryptionCount(), opened);
    QCOMPARE(inserted.count() + removed.count() + reset.count(), 0);
}

QTEST_MAIN(TestChatView)
#include "test_chatview.moc"
