// Finding words in a conversation: case and accents aside, emoji, ranges of
// the original text, every match in order.
#include "chat/findstate.h"
#include "chat/findtext.h"

#include <QtTest>

class TestFindText : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void currentMatchFollowsItsRow_data();
    void currentMatchFollowsItsRow();
};

// Texts of a conversation, oldest first, and a query -> each match as
// "message:start+length" of the original text.
void TestFindText::matches_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    const QStringList talk{QStringLiteral("Hello there"), QStringLiteral("HELLO again, hello"),
                           QStringLiteral("nothing here")};
    QTest::newRow("case does not matter") << talk << "hello" << QStringList{"0:0+5", "1:0+5", "1:13+5"};
    QTest::newRow("nor in the query") << talk << "hElLo" << QStringList{"0:0+5", "1:0+5", "1:13+5"};
    QTest::newRow("no match") << talk << "goodbye" << QStringList{};
    QTest::newRow("a blank query finds nothing") << talk << "   " << QStringList{};
    // The query "ar" must match "Är" at 0 and the end of "där" at 7, so ä counts as a.
    QTest::newRow("accents do not matter")
        << QStringList{QStringLiteral("Är du där?"), QStringLiteral("café, CAFE, Café")} << "ar"
        << QStringList{"0:0+2", "0:7+2"};
    QTest::newRow("accented query, plain text") << QStringList{QStringLiteral("cafe Café CAFÉ")}
                                                << QStringLiteral("café") << QStringList{"0:0+4", "0:5+4", "0:10+4"};
    // Here é is e followed by a combining mark. The four-letter query must cover both,
    // c-a-f-e-mark, hence length 5.
    QTest::newRow("a decomposed accent spans two characters")
        << QStringList{QStringLiteral("cafe\u0301 x")} << "cafe" << QStringList{"0:0+5"};
    // Positions count UTF-16 units, and this emoji takes two. The adjacent pair therefore starts
    // at 11 and 13, each with length 2.
    QTest::newRow("emoji") << QStringList{QStringLiteral("ok 😀 fine 😀😀")} << QStringLiteral("😀")
                           << QStringList{"0:3+2", "0:11+2", "0:13+2"};
    QTest::newRow("emoji with text") << QStringList{QStringLiteral("Party 🎉 time")} << QStringLiteral("🎉 TIME")
                                     << QStringList{"0:6+7"};
    // After the match at 0 the search goes on at 2, so the possible match at 1 is not reported.
    QTest::newRow("matches never overlap")
        << QStringList{QStringLiteral("aaaa")} << "aa" << QStringList{"0:0+2", "0:2+2"};
    // The oldest message comes first, whether or not its page is shown yet.
    QTest::newRow("a match in a page not loaded yet")
        << QStringList{QStringLiteral("the first word"), QStringLiteral("older page"), QStringLiteral("newest word")}
        << "word" << QStringList{"0:10+4", "2:7+4"};
}

void TestFindText::matches()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QStringList shown;
    for (const FindText::Match& match : FindText::find(texts, query))
        shown << QStringLiteral("%1:%2+%3").arg(match.message).arg(match.start).arg(match.length);
    QCOMPARE(shown, found);
}

// The match gone to while the rows change under it: found again by its
// message's text and place, else the newest.
void TestFindText::currentMatchFollowsItsRow_data()
{
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("currentRow");
    const QString a = QStringLiteral("word one");
    const QString b = QStringLiteral("word two");
    const QString c = QStringLiteral("word three");
    // Before: {a, b, c}, gone to b (one step older than the newest).
    QTest::newRow("an older page above") << QStringList{QStringLiteral("word zero"), a, b, c} << 2;
    QTest::newRow("a row between") << QStringList{a, QString(), b, c} << 2;
    QTest::newRow("a newer message") << QStringList{a, b, c, QStringLiteral("word four")} << 1;
    QTest::newRow("its row gone: the newest") << QStringList{a, c} << 1;
}

void TestFindText::currentMatchFollowsItsRow()
{
    QFETCH(QStringList, after);
    QFETCH(int, currentRow);
    const QStringList before{QStringLiteral("word one"), QStringLiteral("word two"), QStringLiteral("word three")};
    FindState state;
    state.find(before, QStringLiteral("word"), false);
    QCOMPARE(state.currentRow(), 2);
    state.step(-1);
    QCOMPARE(state.currentRow(), 1);
    state.find(after, QStringLiteral("word"), true);
    QCOMPARE(state.currentRow(), currentRow);
    // Stepping wraps around at both ends.
    state.find(before, QStringLiteral("word"), false);
    state.step(1);
    QCOMPARE(state.currentRow(), 0);
    state.step(-1);
    QCOMPARE(state.currentRow(), 2);
}

QTEST_GUILESS_MAIN(TestFindText)
#include "test_findtext.moc"
