/*
 * Tests the way from a server's JSON items to what the chat view shows, against a fixed "now" and
 * a fake decryptor. Items become conversation rows for the list, or history entries that
 * historyRows turns into date separators and messages placed in groups. The grouping tests build
 * entries directly and compare the result as a short string of letters from shape(). Locked
 * messages, missing or bad times, authorship and both languages have their own tables. Times are
 * built in local time and sent as UTC, so the expected clock texts do not depend on the machine's
 * time zone.
 */
#include "chat/chatcore.h"

#include <QTest>

using ChatCore::GroupPosition;
using ChatCore::HistoryEntry;
using ChatCore::HistoryRow;

namespace {

// Stands in for this device's key: an item whose text starts with "sealed:"
// opens to the rest of it, "empty:" opens to nothing, anything else fails.
ChatCrypto::DecryptedMessage fakeDecrypt(const QJsonObject& item)
{
    const QString text = item.value("text").toString();
    ChatCrypto::DecryptedMessage result;
    if (text.startsWith("sealed:")) {
        result.ok = true;
        // Seven is the length of "sealed:", so "sealed:Hej" opens to "Hej".
        result.text = text.mid(7);
    } else if (text.startsWith("empty:")) {
        // Success with an empty text, kept apart from failure, because the callers must show the
        // lock text for both.
        result.ok = true;
    } else {
        result.error = "No encrypted key found for device 'dev-1'.";
    }
    return result;
}

// Every relative text hangs on this date: "Idag" is 12 June 2025 and "Igår" is 11 June. Tests pass
// it in, so they do not depend on the real clock.
const QDate kToday(2025, 6, 12);
const QDateTime kNow(kToday, QTime(15, 0));

// Turns a local time into a UTC text with seconds, as createdAt holds it. A row that converts it
// back to local time shows the hour the test wrote.
QString stamp(const QDateTime& local) { return local.toUTC().toString(Qt::ISODate); }

// Local wall time counted back from the fixed day: at(23, 59, 0, 1) is one minute before midnight
// on 11 June.
QDateTime at(int hour, int minute, int second = 0, int daysBack = 0)
{
    return QDateTime(kToday.addDays(-daysBack), QTime(hour, minute, second));
}

// The text is the same everywhere, since the tests built on this look only at author, time and
// side.
HistoryEntry entry(const QString& from, const QDateTime& time, bool mine = false)
{
    return HistoryEntry{from, QStringLiteral("text"), time, mine};
}

// "D" for a separator, S/F/M/L for a message's position in its group.
QString shape(const QList<HistoryRow>& rows)
{
    // One letter per row in order, so a separator followed by a group of three reads "DFML" and a
    // wrong grouping shows up plainly in the failure message.
    QString out;
    for (const HistoryRow& row : rows) {
        if (row.kind == HistoryRow::Kind::Separator) {
            out += 'D';
            continue;
        }
        // No default branch, so a compiler can warn when a position is added. Without its own
        // case, a new position would add no letter.
        switch (row.message.position) {
        case GroupPosition::Single:
            out += 'S';
            break;
        case GroupPosition::First:
            out += 'F';
            break;
        case GroupPosition::Middle:
            out += 'M';
            break;
        case GroupPosition::Last:
            out += 'L';
            break;
        }
    }
    return out;
}

// Keeps the order, so the nth message here belongs to the nth entry, whatever separators stood
// between them.
QList<HistoryRow> messagesOnly(const QList<HistoryRow>& rows)
{
    QList<HistoryRow> out;
    for (const HistoryRow& row : rows) {
        if (row.kind == HistoryRow::Kind::Message)
            out.append(row);
    }
    return out;
}

} // namespace

// Needed for the table columns that carry a whole list of entries or a proof state.
Q_DECLARE_METATYPE(QList<HistoryEntry>)
Q_DECLARE_METATYPE(MessageProof::State)

class TestChatHistory : public QObject
{
    Q_OBJECT

private slots:
    // --- conversation list ---

    void conversationRow_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("time");
        const QString today = stamp(at(9, 5));
        // The spaces around the text survive: a preview does not trim what was written.
        QTest::newRow("plain text unchanged")
            << QJsonObject{{"peer", "bob"}, {"text", " Hej! "}, {"createdAt", today}} << Language::Swedish << " Hej! "
            << "09:05";
        QTest::newRow("encrypted opens") << QJsonObject{{"peer", "bob"},
                                                        {"encrypted", true},
                                                        {"text", "sealed:Hej Bob 👋"},
                                                        {"createdAt", today}}
                                         << Language::Swedish << "Hej Bob 👋"
                                         << "09:05";
        // The text has neither prefix, so the fake decryptor fails and the row falls back to the
        // lock text in the chosen language.
        QTest::newRow("encrypted locked sv")
            << QJsonObject{{"peer", "bob"}, {"encrypted", true}, {"text", "xyz"}, {"createdAt", today}}
            << Language::Swedish << "🔒 Krypterat meddelande"
            << "09:05";
        QTest::newRow("encrypted locked en")
            << QJsonObject{{"peer", "bob"}, {"encrypted", true}, {"text", "xyz"}, {"createdAt", today}}
            << Language::English << "🔒 Encrypted message"
            << "09:05";
        // A message that opens to nothing is shown as locked, so the preview is never blank for an
        // encrypted item. The row also has no createdAt, hence the empty time.
        QTest::newRow("encrypted opens to nothing")
            << QJsonObject{{"peer", "bob"}, {"encrypted", true}, {"text", "empty:"}} << Language::English
            << "🔒 Encrypted message"
            << "";
        // Only a JSON true marks an item as encrypted. The number 1 does not, so the text is never
        // handed to the decryptor and its prefix stays visible.
        QTest::newRow("encrypted as a number is plain")
            << QJsonObject{{"peer", "bob"}, {"encrypted", 1}, {"text", "sealed:x"}} << Language::Swedish << "sealed:x"
            << "";
        // Another day gives day and month in place of the clock time.
        QTest::newRow("earlier date") << QJsonObject{{"peer", "bob"},
                                                     {"text", "a"},
                                                     {"createdAt", stamp(QDateTime(QDate(2025, 3, 3), QTime(9, 5)))}}
                                      << Language::Swedish << "a"
                                      << "3 Mar";
        // The list leaves the time empty here, unlike the history, where a missing createdAt
        // counts as now.
        QTest::newRow("no createdAt") << QJsonObject{{"peer", "bob"}, {"text", "a"}} << Language::Swedish << "a"
                                      << "";
        QTest::newRow("unparsable createdAt")
            << QJsonObject{{"peer", "bob"}, {"text", "a"}, {"createdAt", "soon"}} << Language::Swedish << "a"
            << "";
    }
    void conversationRow()
    {
        QFETCH(QJsonObject, item);
        QFETCH(Language, language);
        QFETCH(QString, preview);
        QFETCH(QString, time);
        const auto row = ChatCore::conversationRow(item, fakeDecrypt, kNow, language);
        QVERIFY(row.has_value());
        QCOMPARE(row->peer, QString("bob"));
        // Two letters, upper-cased, from the start of the peer's name.
        QCOMPARE(row->initials, QString("BO"));
        QCOMPARE(row->preview, preview);
        QCOMPARE(row->timeText, time);
    }

    // The preview of a conversation's newest item says what its row says.
    void previewFollowsTheProof_data()
    {
        QTest::addColumn<MessageProof::State>("proof");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("preview");
        using State = MessageProof::State;
        // Verified and Unsigned let the text through. The three other states replace it with a
        // notice, so the "hi" of the item must not appear in those rows.
        QTest::newRow("verified") << State::Verified << Language::English << "hi";
        QTest::newRow("not signed, never signed") << State::Unsigned << Language::English << "hi";
        QTest::newRow("checking") << State::Unchecked << Language::English << "Checking…";
        QTest::newRow("forged") << State::Unverified << Language::English
                                << "This message could not be verified and may not be from bob";
        QTest::newRow("forged, Swedish") << State::Unverified << Language::Swedish
                                         << "Det här meddelandet kunde inte bekräftas och kanske inte kommer från bob";
        QTest::newRow("plain") << State::NotEncrypted << Language::English
                               << "Not encrypted: this message came unencrypted and may not be from bob";
    }
    void previewFollowsTheProof()
    {
        QFETCH(MessageProof::State, proof);
        QFETCH(Language, language);
        QFETCH(QString, preview);
        const QJsonObject item{{"peer", "bob"}, {"from", "bob"}, {"text", "hi"}};
        QJsonObject checked;
        // The last argument is asked for the proof state. The lambda answers with the row's state
        // and keeps the item it was given.
        const auto row = ChatCore::conversationRow(item, fakeDecrypt, kNow, language, QTimeZone::systemTimeZone(),
                                                   ChatFormat::ClockStyle::TwentyFourHour, [&](const QJsonObject& i) {
                                                       checked = i;
                                                       return proof;
                                                   });
        QVERIFY(row.has_value());
        QCOMPARE(row->preview, preview);
        // The proof must be judged on the item as it arrived. If the callback were never called,
        // the recorded object would be empty and this would fail too.
        QCOMPARE(checked, item);
    }

    void conversationRows()
    {
        // Six elements, three rows: the bare string, the blank peer and the missing peer are
        // dropped. Names are trimmed, and the second "Bob" is kept, because rows are neither
        // merged nor deduplicated.
        const QJsonArray items{
            QJsonObject{{"peer", "  Bob "}, {"text", "first"}},   "not an object",
            QJsonObject{{"peer", "   "}, {"text", "blank peer"}}, QJsonObject{{"text", "no peer"}},
            QJsonObject{{"peer", "Bob"}, {"text", "second"}},     QJsonObject{{"peer", "c"}, {"text", "third"}},
        };
        const auto rows = ChatCore::conversationRows(items, fakeDecrypt, kNow, Language::Swedish);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].peer, QString("Bob"));
        QCOMPARE(rows[0].preview, QString("first"));
        QCOMPARE(rows[1].peer, QString("Bob"));
        QCOMPARE(rows[1].preview, QString("second"));
        QCOMPARE(rows[2].peer, QString("c"));
        // A name of one letter gives one initial, with no padding.
        QCOMPARE(rows[2].initials, QString("C"));
        QVERIFY(ChatCore::conversationRows({}, fakeDecrypt, kNow, Language::Swedish).isEmpty());
    }

    // --- history entries ---

    void entryText_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QJsonObject{{"from", "bob"}, {"text", " Hej "}} << Language::Swedish << " Hej ";
        QTest::newRow("plain, encrypted false")
            << QJsonObject{{"from", "bob"}, {"encrypted", false}, {"text", "x"}} << Language::Swedish << "x";
        QTest::newRow("encrypted opens") << QJsonObject{{"from", "bob"},
                                                        {"encrypted", true},
                                                        {"text", "sealed:Hej Bob 👋 — 1"}}
                                         << Language::Swedish << "Hej Bob 👋 — 1";
        // The history gives a reason where the list only says that a message is encrypted. This
        // item has no iv, which counts as damage.
        QTest::newRow("locked sv") << QJsonObject{{"from", "bob"}, {"encrypted", true}, {"text", "x"}}
                                   << Language::Swedish << "🔒 Meddelandet är skadat och kan inte öppnas";
        QTest::newRow("locked en") << QJsonObject{{"from", "bob"}, {"encrypted", true}, {"text", "x"}}
                                   << Language::English << "🔒 This message is damaged and cannot be opened";
        // Decryption that succeeds with an empty text is reported like one that failed, so no
        // empty bubble appears.
        QTest::newRow("opens to nothing") << QJsonObject{{"from", "bob"}, {"encrypted", true}, {"text", "empty:"}}
                                          << Language::English << "🔒 This message is damaged and cannot be opened";
    }
    // Why a message does not open on this device: read from the item and
    // the device's registration (dev-1, registered on 1 March 2025 UTC).
    void lockText_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<bool>("knownSince"); // whether the registration time is known
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("text");
        const QString before = "🔒 Sent before this device was registered – it cannot be opened here";
        const QString notSealed = "🔒 Not sealed for this device (sent by an older client or another program)";
        const QString damaged = "🔒 This message is damaged and cannot be opened";
        // Builds an encrypted item whose text has neither prefix, so fakeDecrypt always fails on
        // it and the reason must come from the other fields. An empty created leaves createdAt out
        // altogether.
        const auto sealedFor = [](const QString& from, const QString& created, const QJsonArray& recipients,
                                  const QJsonArray& senders = {}) {
            QJsonObject item{{"from", from},     {"encrypted", true},           {"text", "c2VhbGVk"},
                             {"iv", "AAAAAAAA"}, {"recipientKeys", recipients}, {"senderKeys", senders}};
            if (!created.isEmpty())
                item.insert("createdAt", created);
            return item;
        };
        const QJsonArray forOther{QJsonObject{{"deviceId", "other"}, {"encryptedKey", "K"}}};
        // The id is padded and in capitals on purpose: it must still match "dev-1", so ids are
        // compared trimmed and without regard to case.
        const QJsonArray forMe{QJsonObject{{"deviceId", " DEV-1 "}, {"encryptedKey", "K"}}};
        // One second before the registration at midnight UTC on 1 March, and with no copy for this
        // device: the age explains the lock.
        QTest::newRow("older than this device, en")
            << sealedFor("bob", "2025-02-28T23:59:59.000Z", forOther) << true << Language::English << before;
        QTest::newRow("older than this device, sv")
            << sealedFor("bob", "2025-02-28T23:59:59.000Z", forOther) << true << Language::Swedish
            << "🔒 Skickat innan den här enheten registrerades – det kan inte öppnas här";
        // An item from "Alice" is the account's own despite the capital, so only senderKeys count.
        // The recipient copy that names this device is passed over, and the age gives the reason.
        QTest::newRow("own message, older, no sender copy here")
            << sealedFor("Alice", "2025-01-10T08:00:00.000Z", forMe, forOther) << true << Language::English << before;
        // One second after registration, so age no longer explains it and the message was simply
        // not sealed for this device.
        QTest::newRow("not sealed for it, sent after registration")
            << sealedFor("bob", "2025-03-01T00:00:01.000Z", forOther) << true << Language::English << notSealed;
        QTest::newRow("not sealed for it, sv")
            << sealedFor("bob", "2025-03-02T10:00:00.000Z", forOther) << true << Language::Swedish
            << "🔒 Inte krypterat för den här enheten (skickat med en äldre "
               "klient eller ett annat program)";
        // The recipient copy would match, but for an own message it is not the one to open.
        // Falling back to it would wrongly report damage.
        QTest::newRow("own message: only a recipient copy names this device")
            << sealedFor("alice", "2025-03-02T10:00:00.000Z", forMe, forOther) << true << Language::English
            << notSealed;
        // With neither key array there is no copy that names a device, so a lone encryptedKey does
        // not count as one for this device.
        QTest::newRow("older client: a single key and no arrays")
            << QJsonObject{{"from", "bob"},    {"encrypted", true},   {"text", "c2VhbGVk"},
                           {"iv", "AAAAAAAA"}, {"encryptedKey", "K"}, {"createdAt", "2025-03-02T10:00:00.000Z"}}
            << true << Language::English << notSealed;
        // Without a time the message cannot be placed before the registration, so the answer falls
        // to the other reason.
        QTest::newRow("no time") << sealedFor("bob", "", forOther) << true << Language::English << notSealed;
        // The date is long past, but there is no registration time to compare it with, so nothing
        // is claimed about age.
        QTest::newRow("registration not known")
            << sealedFor("bob", "2024-01-01T00:00:00.000Z", forOther) << false << Language::English << notSealed;
        // The message is older than the registration, yet a copy for this device exists. Having a
        // copy outweighs age, so failing to open means damage.
        QTest::newRow("a copy for this device that does not open")
            << sealedFor("bob", "2024-01-01T00:00:00.000Z", forMe) << true << Language::English << damaged;
        QTest::newRow("own message with a sender copy that does not open")
            << sealedFor("alice", "2025-03-02T10:00:00.000Z", forOther, forMe) << true << Language::English << damaged;
        QTest::newRow("damaged, sv") << sealedFor("bob", "2025-03-02T10:00:00.000Z", forMe) << true << Language::Swedish
                                     << "🔒 Meddelandet är skadat och kan inte öppnas";
        // The keys name another device, which would give "not sealed", but a missing iv is decided
        // first: such a message could not be opened anywhere.
        QJsonObject noIv = sealedFor("bob", "2025-03-02T10:00:00.000Z", forOther);
        noIv.remove("iv");
        QTest::newRow("no IV") << noIv << true << Language::English << damaged;
        // Sent in February for another device, so with a text it would read as "sent before". Two
        // spaces count as no text, and damage again comes before both age and keys.
        QJsonObject noText = sealedFor("bob", "2025-02-01T10:00:00.000Z", forOther);
        noText.insert("text", "  ");
        QTest::newRow("no text") << noText << true << Language::English << damaged;
    }
    void lockText()
    {
        QFETCH(QJsonObject, item);
        QFETCH(bool, knownSince);
        QFETCH(Language, language);
        QFETCH(QString, text);
        // A default QDateTime is invalid and stands for a registration time that is not known.
        const ChatCore::LockContext context{
            "dev-1", knownSince ? QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc()) : QDateTime()};
        // The reason and its wording are asked for directly here. The same item then goes through
        // historyEntries with the same context, so the two ways cannot drift apart.
        QCOMPARE(ChatCore::lockText(ChatCore::lockReason(item, "alice", context), language), text);
        // A history entry that does not open says the same.
        const auto entries = ChatCore::historyEntries(QJsonArray{item}, "alice", fakeDecrypt, kNow, language, context);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].text, text);
    }

    void entryText()
    {
        QFETCH(QJsonObject, item);
        QFETCH(Language, language);
        QFETCH(QString, text);
        const auto entries = ChatCore::historyEntries(QJsonArray{item}, "alice", fakeDecrypt, kNow, language);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].text, text);
    }

    void entryAuthor_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("shownFrom");
        QTest::addColumn<bool>("mine");
        QTest::newRow("own") << "alice"
                             << "alice" << true;
        // Ownership ignores case, but the name is shown as it was sent.
        QTest::newRow("own in capitals") << "ALICE"
                                         << "ALICE" << true;
        QTest::newRow("peer, spaces trimmed") << "  Bob "
                                              << "Bob" << false;
    }
    void entryAuthor()
    {
        QFETCH(QString, from);
        QFETCH(QString, shownFrom);
        QFETCH(bool, mine);
        const QJsonArray items{QJsonObject{{"from", from}, {"text", "x"}}};
        const auto entries = ChatCore::historyEntries(items, "alice", fakeDecrypt, kNow, Language::Swedish);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].from, shownFrom);
        QCOMPARE(entries[0].mine, mine);
        // Goes on to the rows, because ownership decides the look: own messages sit on the right
        // without avatar or author, those of a peer on the left with both when they stand alone.
        const auto rows = messagesOnly(ChatCore::historyRows(entries, kToday, Language::Swedish));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].message.alignRight, mine);
        QCOMPARE(rows[0].message.showAvatar, !mine);
        QCOMPARE(rows[0].message.showAuthor, !mine);
    }

    void entryTime_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("timeText");
        QTest::addColumn<QString>("shape");
        // Seconds are cut and not rounded: 10:06:59 shows as "10:06". The shape is one separator
        // and one single message.
        QTest::newRow("stamped") << QJsonObject{{"from", "bob"}, {"createdAt", stamp(at(10, 6, 59))}} << at(10, 6, 59)
                                 << "10:06"
                                 << "DS";
        // Without createdAt the entry takes the fixed now, so it shows 15:00 and gets a separator
        // for today.
        QTest::newRow("missing counts as now") << QJsonObject{{"from", "bob"}} << kNow << "15:00"
                                               << "DS";
        // A value that is present but cannot be read does not become now. The time stays invalid,
        // so there is no clock text and no separator before the message.
        QTest::newRow("unparsable: no time")
            << QJsonObject{{"from", "bob"}, {"createdAt", "not a time"}} << QDateTime() << ""
            << "S";
        // A number is not taken for a timestamp: only text is parsed.
        QTest::newRow("not text: no time")
            << QJsonObject{{"from", "bob"}, {"createdAt", 1718200000}} << QDateTime() << ""
            << "S";
    }
    void entryTime()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QDateTime, time);
        QFETCH(QString, timeText);
        QFETCH(QString, shape);
        const auto entries = ChatCore::historyEntries(QJsonArray{item}, "alice", fakeDecrypt, kNow, Language::Swedish);
        QCOMPARE(entries.size(), 1);
        // Validity is compared first, and the value only when a time is expected.
        QCOMPARE(entries[0].createdAt.isValid(), time.isValid());
        if (time.isValid())
            QCOMPARE(entries[0].createdAt, time);
        const auto rows = ChatCore::historyRows(entries, kToday, Language::Swedish);
        // The fetched variable hides the function of the same name, so the function needs the
        // leading ::.
        QCOMPARE(::shape(rows), shape);
        const auto messages = messagesOnly(rows);
        QCOMPARE(messages[0].message.timeText, timeText);
        QCOMPARE(messages[0].message.showTime, !timeText.isEmpty());
    }

    void entriesSkipNonObjects()
    {
        // The number, the string and the null are dropped without a placeholder, and the one
        // object keeps its place in the result.
        const QJsonArray items{1, "x", QJsonObject{{"from", "bob"}, {"text", "kept"}}, QJsonValue::Null};
        const auto entries = ChatCore::historyEntries(items, "alice", fakeDecrypt, kNow, Language::Swedish);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].text, QString("kept"));
    }

    void replyForOpenPeer_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("currentPeer");
        QTest::addColumn<bool>("applies");
        QTest::newRow("same peer") << "bob"
                                   << "bob" << true;
        // The match is exact, unlike that of authors: a reply for "Bob" does not apply while "bob"
        // is open.
        QTest::newRow("differs in case") << "Bob"
                                         << "bob" << false;
        QTest::newRow("another peer") << "carol"
                                      << "bob" << false;
        // With no conversation open the current peer is empty, and a late reply must not fill the
        // view.
        QTest::newRow("no conversation open") << "bob"
                                              << "" << false;
    }
    void replyForOpenPeer()
    {
        QFETCH(QString, peer);
        QFETCH(QString, currentPeer);
        QFETCH(bool, applies);
        QCOMPARE(ChatCore::historyReplyApplies(peer, currentPeer), applies);
    }

    // --- grouping and separators ---

    void grouping_data()
    {
        QTest::addColumn<QList<HistoryEntry>>("entries");
        QTest::addColumn<QString>("shape");
        QTest::newRow("empty history") << QList<HistoryEntry>{} << "";
        // The gaps are 2:00, 4:59 and 5:01. The first two stay under five minutes and join, the
        // last goes over, so the fourth message stands alone.
        QTest::newRow("three within five minutes, then anew")
            << QList<HistoryEntry>{entry("bob", at(10, 0)), entry("bob", at(10, 2)), entry("bob", at(10, 6, 59)),
                                   entry("bob", at(10, 12))}
            << "DFMLS";
        QTest::newRow("299 seconds continue")
            << QList<HistoryEntry>{entry("bob", at(10, 0)), entry("bob", at(10, 4, 59))} << "DFL";
        // The limit is exclusive: 299 seconds still join in the row above, exactly 300 do not.
        QTest::newRow("300 seconds start anew")
            << QList<HistoryEntry>{entry("bob", at(10, 0)), entry("bob", at(10, 5))} << "DSS";
        // The third message comes eight minutes after the first but four after the second. Each
        // gap is measured from the message before, so a group may last longer than five minutes.
        QTest::newRow("gap measured from the previous message")
            << QList<HistoryEntry>{entry("bob", at(10, 0)), entry("bob", at(10, 4)), entry("bob", at(10, 8))} << "DFML";
        // Ten seconds apart, yet all single: a change of author ends the group, and bob's second
        // message does not join his first across alice's.
        QTest::newRow("author changes") << QList<HistoryEntry>{
            entry("bob", at(10, 0)), entry("alice", at(10, 0, 10), true),
            entry("bob", at(10, 0, 20))} << "DSSS";
        // The spelling may change within a group, as authors are compared without regard to case.
        QTest::newRow("author compared lower-cased")
            << QList<HistoryEntry>{entry("Bob", at(10, 0)), entry("BOB", at(10, 1))} << "DFL";
        // Only two minutes apart, but the new day puts a separator between them, and a group never
        // reaches across one.
        QTest::newRow("across midnight") << QList<HistoryEntry>{entry("bob", at(23, 59, 0, 1)), entry("bob", at(0, 1))}
                                         << "DSDS";
        // Two messages on 10 June, one on 11 June and one on 12 June: "DFL", "DS" and "DS" in a
        // row.
        QTest::newRow("three days") << QList<HistoryEntry>{entry("bob", at(9, 0, 0, 2)), entry("bob", at(9, 1, 0, 2)),
                                                           entry("bob", at(9, 0, 0, 1)), entry("bob", at(9, 0))}
                                    << "DFLDSDS";
        // The entry without a time splits its neighbours: the third message is one minute after
        // the first but starts anew. It does not reset the day either, so no second separator
        // follows.
        QTest::newRow("no time: alone, no separator")
            << QList<HistoryEntry>{entry("bob", at(10, 0)), entry("bob", QDateTime()), entry("bob", at(10, 1))}
            << "DSSS";
    }
    void grouping()
    {
        QFETCH(QList<HistoryEntry>, entries);
        QFETCH(QString, shape);
        QCOMPARE(::shape(ChatCore::historyRows(entries, kToday, Language::Swedish)), shape);
    }

    void separators_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QStringList>("texts");
        // Only the relative days are translated. The older date reads the same in both languages.
        QTest::newRow("sv") << Language::Swedish << QStringList{"3 March 2025", "Igår", "Idag"};
        QTest::newRow("en") << Language::English << QStringList{"3 March 2025", "Yesterday", "Today"};
    }
    void separators()
    {
        QFETCH(Language, language);
        QFETCH(QStringList, texts);
        const QList<HistoryEntry> entries{entry("bob", QDateTime(QDate(2025, 3, 3), QTime(12, 0))),
                                          entry("bob", at(12, 0, 0, 1)), entry("bob", at(8, 0))};
        QStringList shown;
        for (const HistoryRow& row : ChatCore::historyRows(entries, kToday, language)) {
            if (row.kind == HistoryRow::Kind::Separator)
                shown << row.separatorText;
        }
        QCOMPARE(shown, texts);
    }

    // What each message of a peer group of three and an own reply shows.
    void messageLook_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("avatar");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("author");
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("timeAlignment");
        // Position and alignment travel as int, so these enums need no meta type of their own.
        QTest::addColumn<int>("position");
        // In a peer's group the first message has the avatar and the author, the later ones a
        // placeholder where the avatar would be, and only the last shows the time.
        QTest::newRow("peer first") << 0 << true << false << true << false << false << int(Qt::AlignLeft)
                                    << int(GroupPosition::First);
        QTest::newRow("peer middle") << 1 << false << true << false << false << false << int(Qt::AlignLeft)
                                     << int(GroupPosition::Middle);
        QTest::newRow("peer last") << 2 << false << true << false << true << false << int(Qt::AlignLeft)
                                   << int(GroupPosition::Last);
        // Own messages have no avatar, placeholder or author at any position. The time still
        // belongs to the last of a group, and a single message is its own last.
        QTest::newRow("own single") << 3 << false << false << false << true << true << int(Qt::AlignRight)
                                    << int(GroupPosition::Single);
        QTest::newRow("own first") << 4 << false << false << false << false << true << int(Qt::AlignRight)
                                   << int(GroupPosition::First);
        QTest::newRow("own last") << 5 << false << false << false << true << true << int(Qt::AlignRight)
                                  << int(GroupPosition::Last);
    }
    void messageLook()
    {
        QFETCH(int, index);
        QFETCH(bool, avatar);
        QFETCH(bool, placeholder);
        QFETCH(bool, author);
        QFETCH(bool, time);
        QFETCH(bool, right);
        QFETCH(int, timeAlignment);
        QFETCH(int, position);
        // Makes three groups: bob's three messages (F, M, L), alice's at 10:07 alone (S), and her
        // two from 11:00 (F, L). The first break comes from the author, one second after bob's
        // last, the second from a gap of 53 minutes.
        const QList<HistoryEntry> entries{entry("bob", at(10, 0)),         entry("bob", at(10, 2)),
                                          entry("bob", at(10, 6, 59)),     entry("alice", at(10, 7), true),
                                          entry("alice", at(11, 0), true), entry("alice", at(11, 1), true)};
        const auto rows = messagesOnly(ChatCore::historyRows(entries, kToday, Language::Swedish));
        // Checked before indexing, so a lost message fails here and does not read past the end of
        // the list.
        QCOMPARE(rows.size(), entries.size());
        // The index counts entries, which works only because the separators were filtered out: in
        // the full list, row 0 is the date.
        const ChatCore::MessageRow& row = rows[index].message;
        QCOMPARE(row.showAvatar, avatar);
        QCOMPARE(row.showPlaceholder, placeholder);
        QCOMPARE(row.showAuthor, author);
        QCOMPARE(row.showTime, time);
        QCOMPARE(row.alignRight, right);
        QCOMPARE(int(row.position), position);
        QCOMPARE(int(row.timeAlignment), timeAlignment);
        // The initials are filled in for own messages too, although showAvatar is false there.
        QCOMPARE(row.avatarText, QString(right ? "AL" : "BO"));
    }
};

QTEST_MAIN(TestChatHistory)
#include "test_chathistory.moc"
