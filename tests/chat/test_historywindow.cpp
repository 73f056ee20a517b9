// What the client holds of a conversation and what it asks next, over
// scripted answers: pages, deltas, a late commit, a service that does not page.
#include "chat/historywindow.h"

#include <QJsonObject>
#include <QtTest>

namespace {

// "1,2,5-7" -> 1 2 5 6 7
QList<qint64> idsOf(const QString& text)
{
    // Empty parts are skipped, so a bare "ids=" in a step yields an empty list, which stands for
    // an answer without messages.
    QList<qint64> ids;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        // A part without a hyphen splits into one element, which is then both first and last, so
        // the loop runs once. "5-7" gives 5, 6 and 7.
        for (qint64 id = range.first().toLongLong(); id <= range.last().toLongLong(); ++id)
            ids << id;
    }
    return ids;
}

QString idsText(const QJsonArray& items)
{
    // Ids are read through HistoryWindow::idOf, because the items carry them as JSON strings and
    // not as numbers.
    QStringList out;
    for (const QJsonValue& item : items)
        out << QString::number(HistoryWindow::idOf(item));
    return out.join(QLatin1Char(','));
}

// "1,3-5" -> "1,3,4,5"; "-" stays.
QString listed(const QString& text)
{
    // The dash marks an empty window in the expected text. Left to idsOf() it would split into two
    // empty halves and come out as id 0.
    if (text == QLatin1String("-"))
        return text;
    QStringList out;
    for (const qint64 id : idsOf(text))
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

QString changeName(HistoryWindow::Change change)
{
    switch (change) {
    case HistoryWindow::Change::None:
        return QStringLiteral("none");
    case HistoryWindow::Change::Rows:
        return QStringLiteral("rows");
    case HistoryWindow::Change::Gap:
        return QStringLiteral("gap");
    }
    // Reached only for a value outside the enumerators above. The empty name then matches no
    // expected word, so the comparison fails.
    return {};
}

} // namespace

// Plays scripted answers into one HistoryWindow per row. The window supplies each query, the step
// supplies the answer to it, and take() merges the two. After each step the reported change, the
// held ids and both next queries are compared, so a row describes a whole sequence of states.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void answersInTurn_data();
    void answersInTurn();
};

// Each step: what is asked ("poll": nextPoll(), "older": olderPage()), the
// answer ("ids=…", "count=N", "older=N", or "whole" from a service that
// does not page), then after "->": the change, the ids held, the next poll's
// query and the older page's query ("-" for none).
void TestHistoryWindow::answersInTurn_data()
{
    QTest::addColumn<QStringList>("steps");
    // The first answer holds 50 messages with 100 older ones, which makes up the count of 150. The
    // quiet poll repeats that count, so nothing is missing and the next poll still asks after 150.
    QTest::newRow("newest page, then a quiet poll")
        << QStringList{"poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
                       "poll ids= count=150 -> none 101-150 ?after=150 ?before=101&limit=50"};
    QTest::newRow("one new message") << QStringList{
        "poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
        "poll ids=151 count=151 -> rows 101-151 ?after=151 ?before=101&limit=50"};
    // Three messages are held and none are older, yet the second answer counts 4. The difference
    // is a gap, so the next poll starts at 9, just below the oldest held id 10. That answer brings
    // 12, and polling goes on after 13.
    QTest::newRow("a late commit below the newest is read again") << QStringList{
        "poll ids=10,11,13 count=3 older=0 -> rows 10,11,13 ?after=13 -",
        "poll ids= count=4 -> gap 10,11,13 ?after=9 -", "poll ids=10-13 count=4 older=0 -> rows 10-13 ?after=13 -"};
    // Id 14 arrives and is kept, but four held messages still fall short of a count of 5. The
    // change is therefore reported as a gap and not as plain rows.
    QTest::newRow("a late commit along with a new message")
        << QStringList{"poll ids=10,11,13 count=3 older=0 -> rows 10,11,13 ?after=13 -",
                       "poll ids=14 count=5 -> gap 10,11,13,14 ?after=9 -",
                       "poll ids=10-14 count=5 older=0 -> rows 10-14 ?after=14 -"};
    // 50 held and 100 older make 150, one short of 151, so the range is read again from 100. The
    // repeated ids change nothing, which places the late message below 101. The older page must
    // stay on offer despite older=0 in that answer, and the next poll with the same count must not
    // report a gap again.
    QTest::newRow("a late commit below the held range")
        << QStringList{"poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
                       "poll ids= count=151 -> gap 101-150 ?after=100 ?before=101&limit=50",
                       "poll ids=101-150 count=151 older=0 -> none 101-150 ?after=150 ?before=101&limit=50",
                       "poll ids= count=151 -> none 101-150 ?after=150 ?before=101&limit=50"};
    QTest::newRow("older pages to the first message")
        << QStringList{"poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
                       "older ids=51-100 count=150 older=50 -> rows 51-150 ?after=150 ?before=51&limit=50",
                       "older ids=1-50 count=150 older=0 -> rows 1-150 ?after=150 -",
                       "poll ids= count=150 -> none 1-150 ?after=150 -"};
    // Without an older count, the number left is expected to follow from the pages: 100, then 50,
    // then 0. The last page's count of 151 includes message 151, which is still to be polled, so
    // it must not keep an older page on offer.
    QTest::newRow("older pages without the older count") << QStringList{
        "poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
        "older ids=51-100 count=150 -> rows 51-150 ?after=150 ?before=51&limit=50",
        "older ids=1-50 count=151 -> rows 1-150 ?after=150 -", "poll ids=151 count=151 -> rows 1-151 ?after=151 -"};
    // The older page only reports its rows, although its count is already one too high. The next
    // poll finds the gap: 100 held and 50 older make 150, not 151. Reading again starts at 50,
    // just below the oldest held id.
    QTest::newRow("a late commit below, seen after an older page without the older count")
        << QStringList{"poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
                       "older ids=51-100 count=151 -> rows 51-150 ?after=150 ?before=51&limit=50",
                       "poll ids= count=151 -> gap 51-150 ?after=50 ?before=51&limit=50",
                       "poll ids=51-150 count=151 older=0 -> none 51-150 ?after=150 ?before=51&limit=50"};
    // The repeated answer belongs to the query before 101, while the window already starts at 51.
    // It must change neither the rows nor the next older query.
    QTest::newRow("an older page answered after the next one was taken")
        << QStringList{"poll ids=101-150 count=150 older=100 -> rows 101-150 ?after=150 ?before=101&limit=50",
                       "older ids=51-100 count=150 older=50 -> rows 51-150 ?after=150 ?before=51&limit=50",
                       "stale-older ids=51-100 count=150 older=50 -> none 51-150 ?after=150 ?before=51&limit=50"};
    // Once an answer came unpaged, both queries are expected to be empty: each poll fetches the
    // whole conversation again, and there is no older page to ask for.
    QTest::newRow("a service that does not page")
        << QStringList{"poll whole ids=1-3 -> rows 1-3 - -", "poll whole ids=1-3 -> none 1-3 - -",
                       "poll whole ids=1-4 -> rows 1-4 - -"};
    // With nothing held there is no id to ask after, so the poll repeats the first request,
    // ?limit=50, until a message arrives.
    QTest::newRow("an empty conversation") << QStringList{"poll ids= count=0 older=0 -> none - ?limit=50 -",
                                                          "poll ids=1 count=1 older=0 -> rows 1 ?after=1 -"};
}

void TestHistoryWindow::answersInTurn()
{
    QFETCH(QStringList, steps);
    HistoryWindow window;
    window.reset(QStringLiteral("bob"));
    // A window just reset knows no ids and asks for the newest page. Every row starts from this
    // state.
    QCOMPARE(window.nextPoll().queryString(), QStringLiteral("?limit=50"));
    HistoryQuery lastOlder;
    // The steps share one window, so each expectation builds on the answers before it, and the
    // order within a row matters.
    for (const QString& step : std::as_const(steps)) {
        const QStringList halves = step.split(QStringLiteral(" -> "));
        const QStringList asked = halves.at(0).split(QLatin1Char(' '));
        const QStringList expected = halves.at(1).split(QLatin1Char(' '));
        HistoryAnswer answer;
        if (asked.at(0) == QLatin1String("poll")) {
            answer.query = window.nextPoll();
        } else if (asked.at(0) == QLatin1String("older")) {
            QVERIFY2(window.olderPage(), qPrintable(step));
            // The query is remembered so that a later "stale-older" step can answer it a second
            // time. Such a step therefore needs an "older" step before it in the row.
            answer.query = lastOlder = *window.olderPage();
        } else {
            answer.query = lastOlder;
        }
        // The word "whole" has no equals sign and matches none of the prefixes below, so its only
        // effect is here.
        answer.paged = !asked.contains(QStringLiteral("whole"));
        for (const QString& word : asked.mid(1)) {
            // Takes what follows the equals sign. A count or older word missing from the step
            // leaves that field of the answer at its default, which is how a row says that the
            // service did not send it.
            const QString value = word.section(QLatin1Char('='), 1);
            if (word.startsWith(QLatin1String("ids=")))
                for (const qint64 id : idsOf(value))
                    answer.items.append(QJsonObject{{QStringLiteral("id"), QString::number(id)}});
            else if (word.startsWith(QLatin1String("count=")))
                answer.count = value.toLongLong();
            else if (word.startsWith(QLatin1String("older=")))
                answer.older = value.toLongLong();
        }
        // take() must run first, since the held ids and both queries below are read from the state
        // it leaves.
        QCOMPARE(changeName(window.take(answer)), expected.at(0));
        const QString held = idsText(window.items());
        QCOMPARE(held.isEmpty() ? QStringLiteral("-") : held, listed(expected.at(1)));
        const QString poll = window.nextPoll().queryString();
        QCOMPARE(poll.isEmpty() ? QStringLiteral("-") : poll, expected.at(2));
        const std::optional<HistoryQuery> older = window.olderPage();
        QCOMPARE(older ? older->queryString() : QStringLiteral("-"), expected.at(3));
    }
}

QTEST_GUILESS_MAIN(TestHistoryWindow)
#include "test_historywindow.moc"
