// The row widgets of the conversation list and the message list: their sizes,
// and the colours the theme paints them with.
#include "ui/chat/chatlayout.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/historyview.h"
#include "ui/chat/messagetext.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

using ChatCore::GroupPosition;
using ChatCore::HistoryEntry;

namespace {
const QDate kToday(2025, 6, 12);

HistoryEntry entry(const QString& from, int hour, int minute, bool mine, const QString& text = QStringLiteral("text"))
{
    return HistoryEntry{from, text, QDateTime(kToday, QTime(hour, minute)), mine};
}

// The colour a widget's own background is painted with, read at its top edge
// (clear of rounded corners and of any text).
QColor paintedBackground(QWidget* widget) { return widget->grab().toImage().pixelColor(widget->width() / 2, 1); }

// A bubble as a message row has it, holding `text`, under the sheet of `host`.
QWidget* bubbleAround(QWidget* text, bool mine, QWidget* host)
{
    auto* bubble = new QWidget(host);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    bubble->setProperty("mine", mine);
    bubble->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(bubble);
    layout->setContentsMargins(ChatLayout::kBubbleMargins);
    text->setParent(bubble);
    layout->addWidget(text);
    bubble->adjustSize();
    return bubble;
}

// `text` with a line feed wherever a text layout of `width` pixels in `font`
// breaks it, between words where it can, else anywhere: the lines a label
// shows for the same text, since it never breaks a word itself.
QString brokenAnywhere(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

ChatCore::MessageRow messageWith(const QString& text, bool mine)
{
    ChatCore::MessageRow message;
    message.entry = HistoryEntry{QStringLiteral("bob"), text, QDateTime(kToday, QTime(10, 0)), mine};
    message.alignRight = mine;
    return message;
}
} // namespace

class TestChatRows : public QObject
{
    Q_OBJECT

private slots:
    void elidedPreview_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("line"); // what is shown before any cut; empty: the preview itself
        QTest::newRow("short") << "Hej" << false << QString();
        QTest::newRow("long") << QString("Det här är en mycket lång förhandsvisning av ett meddelande") << true
                              << QString();
        const QString more = QStringLiteral("rad ett\u2026");
        QTest::newRow("two lines") << "rad ett\nrad två" << false << more;
        QTest::newRow("carriage returns") << "rad ett  \r\nrad två" << false << more;
        QTest::newRow("line separator") << QString("rad ett\u2028rad två") << false << more;
        QTest::newRow("blank lines first") << "\n  \n\t rad ett\n\n" << false << QStringLiteral("\t rad ett");
        QTest::newRow("long first line") << QString("Det här är en mycket lång första rad av ett meddelande\nandra")
                                         << true << QString();
    }
    void elidedPreview()
    {
        QFETCH(QString, preview);
        QFETCH(bool, cut);
        QFETCH(QString, line);
        QFont font;
        font.setPixelSize(11);
        const QFontMetrics metrics(font);
        const QString shown = ChatLayout::elidedPreview(preview, metrics);
        QVERIFY(metrics.horizontalAdvance(shown) <= ChatLayout::kPreviewElideWidth);
        QVERIFY(!shown.contains(QLatin1Char('\n')));
        if (!line.isEmpty()) {
            QCOMPARE(shown, line);
        } else if (cut) {
            QVERIFY(shown != preview);
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(preview.startsWith(shown.chopped(1)));
        } else {
            QCOMPARE(shown, preview);
        }
    }

    // A peer group of three and an own reply: the margins of each row as laid
    // out, and the bubble colour each theme paints.
    void messageRowLook_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        QTest::newRow("peer first") << 0 << QMargins(14, 8, 60, 2) << "#1e2d3d"
                                    << "#eef1f6";
        QTest::newRow("peer middle") << 1 << QMargins(14, 2, 60, 2) << "#1e2d3d"
                                     << "#eef1f6";
        QTest::newRow("peer last") << 2 << QMargins(14, 2, 60, 6) << "#1e2d3d"
                                   << "#eef1f6";
        QTest::newRow("own single") << 3 << QMargins(60, 8, 14, 6) << "#2a5a8a"
                                    << "#d6e6f8";
        QTest::newRow("own first") << 4 << QMargins(60, 8, 14, 2) << "#2a5a8a"
                                   << "#d6e6f8";
        QTest::newRow("own last") << 5 << QMargins(60, 2, 14, 6) << "#2a5a8a"
                                  << "#d6e6f8";
    }
    void messageRowLook()
    {
        QFETCH(int, index);
        QFETCH(QMargins, margins);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        const QList<HistoryEntry> entries{entry("bob", 10, 0, false),  entry("bob", 10, 2, false),
                                          entry("bob", 10, 6, false),  entry("alice", 10, 7, true),
                                          entry("alice", 11, 0, true), entry("alice", 11, 1, true)};
        QList<ChatCore::MessageRow> rows;
        for (const ChatCore::HistoryRow& row : ChatCore::historyRows(entries, kToday, Language::Swedish)) {
            if (row.kind == ChatCore::HistoryRow::Kind::Message)
                rows.append(row.message);
        }
        QCOMPARE(rows.size(), entries.size());
        QCOMPARE(ChatLayout::messageMargins(rows[index].entry.mine, rows[index].position), margins);

        QWidget host;
        host.setStyleSheet(Theme::styleSheet(true));
        QWidget* row = ChatRows::messageRow(rows[index], &host);
        QCOMPARE(row->layout()->contentsMargins(), margins);
        QWidget* bubble = row->findChild<QWidget*>(QStringLiteral("messageBubble"));
        QCOMPARE(bubble->property("mine").toBool(), rows[index].entry.mine);
        QCOMPARE(paintedBackground(bubble), QColor(dark));
        // The theme switch recolours a bubble that is already there.
        host.setStyleSheet(Theme::styleSheet(false));
        QCOMPARE(paintedBackground(bubble), QColor(light));
    }

    // A message's text lays itself out once and paints that layout: it must
    // have the size and the pixels of the selectable label it stands for, in
    // either theme, whatever the text.
    void messageTextLooksLikeALabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("overlong"); // a word wider than the bubble, broken inside
        const QString link = QStringLiteral("https://example.org/") + QString(200, QLatin1Char('x'));
        const QList<std::pair<const char*, QString>> texts{
            {"short", QStringLiteral("Hej")},
            {"wrapped, with emoji",
             QStringLiteral("Ses vi på fredag? \U0001F600 Jag tar med kaffe och bullar, och sedan går vi till "
                            "sjön om vädret håller, annars blir det bio \U0001F3AC i stan")},
            {"tab and new lines", QStringLiteral("en\tkolumn\nandra raden\n\nfjärde")},
            {"one long word", QString(300, QLatin1Char('w'))},
            {"right to left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, hello")},
            {"markup stays text", QStringLiteral("<b>fet</b> &amp; <i>kursiv</i>")},
            {"a link between words", QStringLiteral("se ") + link + QStringLiteral(" och sedan")},
        };
        for (const auto& [name, text] : texts) {
            const bool overlong = text.contains(QStringLiteral("wwwww")) || text.contains(link);
            QTest::addRow("%s, dark", name) << text << true << false << overlong;
            QTest::addRow("%s, light, own", name) << text << false << true << overlong;
        }
    }
    void messageTextLooksLikeALabel()
    {
        QFETCH(QString, text);
        QFETCH(bool, dark);
        QFETCH(bool, mine);
        QFETCH(bool, overlong);
        QWidget host;
        host.setStyleSheet(Theme::styleSheet(dark));
        auto* hostLayout = new QVBoxLayout(&host);
        QWidget* row = ChatRows::messageRow(messageWith(text, mine), &host);
        hostLayout->addWidget(row);
        auto* shown = row->findChild<QLabel*>(QStringLiteral("messageText"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), text);
        QCOMPARE(shown->textFormat(), Qt::PlainText);

        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("messageText"));
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QWidget* reference = bubbleAround(label, mine, &host);
        hostLayout->addWidget(reference);
        label->ensurePolished();
        // The text never leaves its bubble: a word too long for a line is
        // broken where the line ends, which the label shows given those lines.
        const int room = ChatLayout::bubbleTextWidth(ChatLayout::kWidestLayout, mine);
        QVERIFY(shown->width() <= room);
        if (overlong) {
            QCOMPARE(shown->width(), room);
            label->setText(brokenAnywhere(text, label->font(), room));
        }
        QCOMPARE(shown->height(), label->heightForWidth(shown->width()));
        label->setFixedSize(shown->size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QWidget* bubble = shown->parentWidget();
        reference->setFixedSize(bubble->size());
        QTRY_COMPARE(label->geometry(), shown->geometry());
        QCOMPARE(bubble->grab().toImage(), reference->grab().toImage());
    }

    // The text of a painted row is selectable with the mouse from the first
    // press on, a double click takes a word, Copy puts the selection on the
    // clipboard and Select all takes the whole text; a word broken over lines
    // is selected as one. The selection stays with its row when a row comes
    // above it, and a press outside any text lets it go.
    void paintedTextIsSelectable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word"); // what a double click at the start takes
        QTest::newRow("words") << QStringLiteral("markera mig gärna") << QStringLiteral("markera");
        const QString longWord(400, QLatin1Char('w'));
        QTest::newRow("a word over lines") << longWord << longWord;
    }
    void paintedTextIsSelectable()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QWidget host;
        host.setStyleSheet(Theme::styleSheet(true));
        auto* layout = new QVBoxLayout(&host);
        auto* view = new HistoryView(&host);
        layout->addWidget(view);
        host.resize(800, 500);
        // The text today, after an earlier day's message when there is one.
        const auto rowsOf = [&text](bool earlierDay) {
            QList<ChatCore::HistoryEntry> entries;
            if (earlierDay) {
                entries.append(entry("bob", 10, 0, false, QStringLiteral("tidigare")));
                entries.last().createdAt = entries.last().createdAt.addDays(-1);
            }
            entries.append(entry("bob", 10, 0, false, text));
            QList<ChatCore::HistoryRow> rows;
            for (const ChatCore::HistoryRow& row : ChatCore::historyRows(entries, kToday, Language::Swedish))
                rows.append(row);
            return rows;
        };
        const auto show = [view](const QList<ChatCore::HistoryRow>& rows) {
            view->setRows(rows, HistoryView::Placement::KeepPlace);
        };
        show(rowsOf(false));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(view->count(), 2); // the date, the message
        const QRect shown = view->geometryOf(1).text;
        QVERIFY(!shown.isEmpty());
        QWidget* surface = view->viewport();
        const QPoint start = shown.topLeft() + QPoint(1, 2);
        QTest::mousePress(surface, Qt::LeftButton, {}, start);
        QTest::mouseMove(surface, QPoint(shown.right() - 1, shown.center().y()));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(shown.right() - 1, shown.center().y()));
        QVERIFY(!view->selectedText().isEmpty());
        QVERIFY(text.startsWith(view->selectedText()));
        QCOMPARE(view->selectedRow(), 1);

        QTest::mouseDClick(surface, Qt::LeftButton, {}, shown.topLeft() + QPoint(2, 2));
        QCOMPARE(view->selectedText(), word);
        QVERIFY(view->hasFocus());
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), word);
        QTest::keySequence(view, QKeySequence::SelectAll);
        QCOMPARE(view->selectedText(), text);

        // An earlier day comes in above: the selection moves with its row.
        show(rowsOf(true));
        QCOMPARE(view->count(), 4);
        QCOMPARE(view->selectedRow(), 3);
        QCOMPARE(view->selectedText(), text);
        // A press beside the bubbles, on no text, lets it go.
        const QRect row = view->visualRect(view->rows().index(3));
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(row.right() - 2, row.center().y()));
        QVERIFY(view->selectedText().isEmpty());
    }

    // Copy in a message's menu copies what is selected in it, and the whole
    // message when nothing is.
    void menuCopy_data()
    {
        QTest::addColumn<bool>("wordSelected");
        QTest::addColumn<QString>("copied");
        QTest::newRow("nothing selected: the whole message") << false << QStringLiteral("kopiera hela mig");
        QTest::newRow("a word selected: the word") << true << QStringLiteral("kopiera");
    }
    void menuCopy()
    {
        QFETCH(bool, wordSelected);
        QFETCH(QString, copied);
        QWidget host;
        host.setStyleSheet(Theme::styleSheet(true));
        auto* layout = new QVBoxLayout(&host);
        auto* view = new HistoryView(&host);
        layout->addWidget(view);
        host.resize(800, 500);
        const QList<ChatCore::HistoryRow> rows = ChatCore::historyRows(
            {entry("bob", 10, 0, false, QStringLiteral("kopiera hela mig"))}, kToday, Language::Swedish);
        view->setRows(rows, HistoryView::Placement::KeepPlace);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QRect shown = view->geometryOf(1).text;
        QVERIFY(!shown.isEmpty());
        if (wordSelected)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, shown.topLeft() + QPoint(2, 2));
        QGuiApplication::clipboard()->clear();

        // The menu's first entry is Copy: chosen with the keys, as a person would.
        QTimer::singleShot(0, this, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // A Copy that cannot be chosen closes the menu with nothing copied.
            if (!menu->actions().first()->isEnabled()) {
                menu->close();
                return;
            }
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = shown.center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // The separator's two lines are flat strokes of the sheet's colour, never a
    // shaded frame.
    void separatorLines_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("colour");
        QTest::newRow("dark") << true << "#1a2d40";
        QTest::newRow("light") << false << "#d8dce8";
    }
    void separatorLines()
    {
        QFETCH(bool, dark);
        QFETCH(QString, colour);
        QWidget host;
        host.setStyleSheet(Theme::styleSheet(dark));
        QWidget* row = ChatRows::separatorRow(QStringLiteral("Idag"), &host);
        row->resize(600, row->sizeHint().height());
        row->layout()->activate();
        const QList<QWidget*> lines = row->findChildren<QWidget*>(QStringLiteral("dateSeparatorLine"));
        QCOMPARE(lines.size(), 2);
        for (QWidget* line : lines) {
            QCOMPARE(line->height(), ChatLayout::kSeparatorLineHeight);
            QVERIFY(line->width() > 0);
            const QImage image = line->grab().toImage();
            for (int x : {0, line->width() / 2, line->width() - 1})
                QCOMPARE(image.pixelColor(x, 0), QColor(colour));
        }
    }
};

QTEST_MAIN(TestChatRows)
#include "test_chatrows.moc"
