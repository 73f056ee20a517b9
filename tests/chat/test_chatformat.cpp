/*
 * Checks the texts a chat shows for names and times: initials, normalized user names, own-author
 * matching, parsed stamps, clock times and day separators. Each test slot takes its rows from the
 * slot of the same name ending in _data and compares the result with literal text. The current
 * time and today's date are passed in where a text depends on them, so results do not change with
 * the day the tests run. Invalid or missing input should give an empty text or an invalid time.
 */
#include "chat/chatformat.h"

#include <QTest>
#include <QTimeZone>

// Times are built in local time and sent as UTC stamps, so the tests hold in
// any time zone; the dates avoid daylight-saving changes.
class TestChatFormat : public QObject
{
    Q_OBJECT

private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The first two characters in upper case; a shorter name gives what it has.
        QTest::newRow("long name") << "alice"
                                   << "AL";
        QTest::newRow("two characters") << "bo"
                                        << "BO";
        QTest::newRow("one character") << "b"
                                       << "B";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("non-ASCII letters") << "örjan"
                                           << "ÖR";
        // The emoji takes two UTF-16 units, so cutting after two QChars would give the emoji
        // alone. Whole characters have to be counted to reach the X.
        QTest::newRow("emoji not cut in half") << "😀xy"
                                               << "😀X";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(ChatFormat::initials(name), expected);
    }

    void recordedName_data()
    {
        QTest::addColumn<QJsonObject>("me");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        // The name is trimmed and lower-cased before use: "  Alice " is recorded as "alice", and
        // its badge is "AL".
        QTest::newRow("spaces and capitals") << QJsonObject{{"username", "  Alice "}} << "alice"
                                             << "AL";
        QTest::newRow("one letter") << QJsonObject{{"username", "b"}} << "b"
                                    << "B";
        QTest::newRow("missing") << QJsonObject{} << ""
                                 << "";
        // A number is not turned into the text "42"; it counts as no name, just like a missing
        // key, and leaves the badge empty.
        QTest::newRow("not text") << QJsonObject{{"username", 42}} << ""
                                  << "";
    }
    void recordedName()
    {
        QFETCH(QJsonObject, me);
        QFETCH(QString, name);
        QFETCH(QString, badge);
        QCOMPARE(ChatFormat::recordedUsername(me), name);
        QCOMPARE(ChatFormat::initials(ChatFormat::recordedUsername(me)), badge);
    }

    void ownAuthor_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("own");
        QTest::newRow("same") << "alice"
                              << "alice" << true;
        QTest::newRow("upper-case author") << "ALICE"
                                           << "alice" << true;
        // Case is ignored on both sides, not just in the author's name.
        QTest::newRow("mixed case both") << "aLiCe"
                                         << "Alice" << true;
        QTest::newRow("other user") << "bob"
                                    << "alice" << false;
        // Names are compared whole; sharing the first five letters does not make a message one's
        // own.
        QTest::newRow("longer name") << "alice2"
                                     << "alice" << false;
    }
    void ownAuthor()
    {
        QFETCH(QString, from);
        QFETCH(QString, me);
        QFETCH(bool, own);
        QCOMPARE(ChatFormat::isOwnAuthor(from, me), own);
    }

    void parseTimestamp_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QDateTime>("expected"); // invalid: does not parse
        const QDateTime local(QDate(2025, 6, 12), QTime(10, 0));
        // On a machine two hours ahead of UTC the stamp reads 08:00 with a Z, and parsing has to
        // lead back to 10:00 local time.
        QTest::newRow("UTC stamp") << local.toUTC().toString(Qt::ISODate) << local;
        QTest::newRow("with milliseconds") << local.toUTC().toString(Qt::ISODateWithMs) << local;
        // The same instant written with +02:00 instead of Z; the offset must be applied, not
        // dropped.
        QTest::newRow("with an offset") << local.toOffsetFromUtc(2 * 3600).toString(Qt::ISODate) << local;
        QTest::newRow("garbage") << "yesterday at noon" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseTimestamp()
    {
        QFETCH(QString, stamp);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = ChatFormat::parseTimestamp(stamp);
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid()) {
            // QDateTime compares instants, so a result left in UTC would pass this line. The next
            // two checks make sure that it is in local time and shows 10:00.
            QCOMPARE(parsed, expected);
            QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
            QCOMPARE(parsed.time(), expected.time());
        }
    }

    // The stamps of a reply are put in the zone looked up once: the wall time
    // shown, and the date that groups and separates, are that zone's, also
    // around its clock changes.
    void parseTimestampInAZone_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("wallTime"); // empty: does not parse
        QTest::addColumn<QDate>("date");
        // Stockholm is two hours ahead of UTC in summer, so 08:00 becomes 10:00.
        QTest::newRow("summer") << "Europe/Stockholm"
                                << "2025-06-12T08:00:00Z"
                                << "10:00" << QDate(2025, 6, 12);
        // Still one hour ahead: 00:59 UTC is 01:59.
        QTest::newRow("just before the spring change") << "Europe/Stockholm"
                                                       << "2025-03-30T00:59:00Z"
                                                       << "01:59" << QDate(2025, 3, 30);
        // One minute later the offset is two hours, so 01:00 UTC is 03:00. The wall times from
        // 02:00 to 02:59 do not occur that night.
        QTest::newRow("just after the spring change") << "Europe/Stockholm"
                                                      << "2025-03-30T01:00:00Z"
                                                      << "03:00" << QDate(2025, 3, 30);
        // Two hours ahead before the change: 00:30 UTC is 02:30. In the next row 01:30 UTC is one
        // hour ahead and also 02:30, so the shown text cannot tell the two apart.
        QTest::newRow("the repeated autumn hour, first") << "Europe/Stockholm"
                                                         << "2025-10-26T00:30:00Z"
                                                         << "02:30" << QDate(2025, 10, 26);
        QTest::newRow("the repeated autumn hour, second") << "Europe/Stockholm"
                                                          << "2025-10-26T01:30:00Z"
                                                          << "02:30" << QDate(2025, 10, 26);
        // New York is four hours behind UTC in summer, so 02:00 on the 12th is 22:00 on the 11th.
        // Grouping by the UTC date would put the message under the wrong day.
        QTest::newRow("the local day, not the UTC one") << "America/New_York"
                                                        << "2025-06-12T02:00:00Z"
                                                        << "22:00" << QDate(2025, 6, 11);
        QTest::newRow("unparsable") << "Europe/Stockholm"
                                    << "yesterday at noon"
                                    << "" << QDate();
    }
    void parseTimestampInAZone()
    {
        QFETCH(QString, zone);
        QFETCH(QString, stamp);
        QFETCH(QString, wallTime);
        QFETCH(QDate, date);
        // The zone is looked up by its name, so these rows need a system whose time zone data
        // knows it.
        const QDateTime parsed = ChatFormat::parseTimestamp(stamp, QTimeZone(zone.toLatin1()));
        QCOMPARE(parsed.isValid(), !wallTime.isEmpty());
        if (!parsed.isValid())
            return;
        // Compares instants, which is what separates the two rows of the repeated autumn hour.
        QCOMPARE(parsed, QDateTime::fromString(stamp, Qt::ISODate));
        QCOMPARE(ChatFormat::messageTimeText(parsed), wallTime);
        QCOMPARE(parsed.date(), date);
        // The time as shown must keep the date of the given zone, which can differ from that of
        // the machine running the test.
        QCOMPARE(ChatFormat::shownTime(parsed).date(), date);
    }
    // Without a valid zone the stamp is read in local time, as on its own.
    void parseTimestampWithoutAZone()
    {
        const QString stamp = QStringLiteral("2025-06-12T08:00:00Z");
        // A default-constructed QTimeZone is invalid, which here means no zone was found rather
        // than UTC.
        const QDateTime parsed = ChatFormat::parseTimestamp(stamp, QTimeZone());
        QCOMPARE(parsed, ChatFormat::parseTimestamp(stamp));
        QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
    }

    void timeOfDay_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("twentyFour");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("swedish");
        QTest::newRow("evening") << QTime(18, 40) << "18:40"
                                 << "6:40 PM"
                                 << "6:40 em";
        // Seconds are cut off, not rounded: 9:05:59 stays 9:05. The 24-hour style pads the hour to
        // two digits, the 12-hour style does not.
        QTest::newRow("morning") << QTime(9, 5, 59) << "09:05"
                                 << "9:05 AM"
                                 << "9:05 fm";
        // Hour 0 is written as 12 with the morning mark, "AM" or "fm".
        QTest::newRow("just after midnight") << QTime(0, 7) << "00:07"
                                             << "12:07 AM"
                                             << "12:07 fm";
        // Noon keeps its 12 but already takes the afternoon mark, while 11:59 in the next row
        // still has the morning one.
        QTest::newRow("noon") << QTime(12, 0) << "12:00"
                              << "12:00 PM"
                              << "12:00 em";
        QTest::newRow("just before noon") << QTime(11, 59) << "11:59"
                                          << "11:59 AM"
                                          << "11:59 fm";
        QTest::newRow("late") << QTime(23, 59) << "23:59"
                              << "11:59 PM"
                              << "11:59 em";
        // An invalid time gives no text at all, not a lone AM or PM mark.
        QTest::newRow("invalid") << QTime() << ""
                                 << ""
                                 << "";
    }
    void timeOfDay()
    {
        QFETCH(QTime, time);
        QFETCH(QString, twentyFour);
        QFETCH(QString, english);
        QFETCH(QString, swedish);
        using ChatFormat::ClockStyle;
        // The language only matters for the 12-hour marks, so the 24-hour text has to be the same
        // in both.
        for (const Language language : {Language::English, Language::Swedish})
            QCOMPARE(ChatFormat::timeOfDayText(time, ClockStyle::TwentyFourHour, language), twentyFour);
        QCOMPARE(ChatFormat::timeOfDayText(time, ClockStyle::TwelveHour, Language::English), english);
        QCOMPARE(ChatFormat::timeOfDayText(time, ClockStyle::TwelveHour, Language::Swedish), swedish);
    }

    void listTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("twelveHour"); // in English
        QTest::newRow("today") << QDateTime(QDate(2025, 6, 12), QTime(9, 5)) << "09:05"
                               << "9:05 AM";
        // Midnight already belongs to the new day, so it shows as a time and not as a date.
        QTest::newRow("today at midnight") << QDateTime(QDate(2025, 6, 12), QTime(0, 0)) << "00:00"
                                           << "12:00 AM";
        // The calendar day decides, not the hours passed: with now at 15:00, this is only 15 hours
        // and 1 minute ago, yet it shows a date.
        QTest::newRow("late yesterday") << QDateTime(QDate(2025, 6, 11), QTime(23, 59)) << "11 Jun"
                                        << "11 Jun";
        QTest::newRow("earlier date") << QDateTime(QDate(2025, 3, 3), QTime(9, 5)) << "3 Mar"
                                      << "3 Mar";
        // The year is left out even when it differs from the current one.
        QTest::newRow("another year") << QDateTime(QDate(2024, 12, 24), QTime(9, 5)) << "24 Dec"
                                      << "24 Dec";
        QTest::newRow("invalid") << QDateTime() << ""
                                 << "";
    }
    void listTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QFETCH(QString, twelveHour);
        // A fixed moment in place of the clock; the "today" and "yesterday" rows are written
        // relative to it.
        const QDateTime now(QDate(2025, 6, 12), QTime(15, 0));
        // Without a style argument the 24-hour clock is used, as the expected texts show.
        QCOMPARE(ChatFormat::listTimeText(time, now), expected);
        QCOMPARE(ChatFormat::listTimeText(time, now, ChatFormat::ClockStyle::TwelveHour, Language::English),
                 twelveHour);
    }

    void messageTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning") << QDateTime(QDate(2025, 6, 12), QTime(9, 5, 59)) << "09:05";
        // A message shows its time whatever its date, unlike the chat list, which changes to a
        // date for earlier days. The separators tell the day.
        QTest::newRow("evening") << QDateTime(QDate(2025, 3, 3), QTime(22, 30)) << "22:30";
        QTest::newRow("invalid") << QDateTime() << "";
    }
    void messageTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(ChatFormat::messageTimeText(time), expected);
    }

    void separator_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("expected");
        const QDate today(2025, 6, 12);
        QTest::newRow("today sv") << today << today << Language::Swedish << "Idag";
        QTest::newRow("today en") << today << today << Language::English << "Today";
        QTest::newRow("yesterday sv") << today.addDays(-1) << today << Language::Swedish << "Igår";
        QTest::newRow("yesterday en") << today.addDays(-1) << today << Language::English << "Yesterday";
        // Yesterday is found by counting calendar days, so it also has to work where day, month
        // and year all change at once.
        QTest::newRow("yesterday over new year")
            << QDate(2024, 12, 31) << QDate(2025, 1, 1) << Language::Swedish << "Igår";
        // Only the words for today and yesterday are translated; an older date reads the same in
        // both languages.
        QTest::newRow("older sv: English month") << QDate(2025, 3, 3) << today << Language::Swedish << "3 March 2025";
        QTest::newRow("older en") << QDate(2025, 3, 3) << today << Language::English << "3 March 2025";
        // The first day without a word of its own: two days back already gets the full date with
        // its year.
        QTest::newRow("two days ago") << today.addDays(-2) << today << Language::Swedish << "10 June 2025";
    }
    void separator()
    {
        QFETCH(QDate, date);
        QFETCH(QDate, today);
        QFETCH(Language, language);
        QFETCH(QString, expected);
        QCOMPARE(ChatFormat::separatorText(date, today, language), expected);
    }
};

QTEST_MAIN(TestChatFormat)
#include "test_chatformat.moc"
