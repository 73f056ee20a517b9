/*
 * Checks that Unicode direction controls in outside text come out as a visible mark, first in
 * BidiSafe::shown alone and then at the places that pass such text on. A table fixes which
 * characters are replaced and which stay. After that, one name and one message holding U+202E go
 * through the conversation row, the history entries, a notification, a device name and a server
 * title, and each result is compared with what shown gives. Identity is checked beside display:
 * the raw name still decides ownership and still names the peer of a notification.
 */
#include "chat/bidisafe.h"
#include "chat/chatcore.h"
#include "chat/devicetrust.h"
#include "chat/notificationpolicy.h"
#include "chat/servercore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Direction controls in text from outside are shown as a mark and never
// reorder what follows them, wherever the chat layer hands such text on.
class TestBidiSafe : public QObject
{
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Taken from the constant, so the table stays right if another mark is chosen. Each
        // control becomes one mark, and the length in QChars does not change.
        const QString mark(QChar(BidiSafe::kShownControl));
        QTest::newRow("plain") << "photo.png"
                               << "photo.png";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("right-to-left override") << QString::fromUtf8("file\u202Egnp.exe") << "file" + mark + "gnp.exe";
        QTest::newRow("left-to-right override") << QString::fromUtf8("\u202Dabc") << mark + "abc";
        QTest::newRow("embeddings and pop")
            << QString::fromUtf8("a\u202Ab\u202Bc\u202Cd") << "a" + mark + "b" + mark + "c" + mark + "d";
        QTest::newRow("isolates") << QString::fromUtf8("x\u2066y\u2067z\u2068w\u2069")
                                  << "x" + mark + "y" + mark + "z" + mark + "w" + mark;
        // A pop with nothing open is marked like any other: the replacement goes character by
        // character and keeps no account of nesting.
        QTest::newRow("unbalanced pop at the start") << QString::fromUtf8("\u2069\u202Cname") << mark + mark + "name";
        // Neighbours of the ranges and the implicit marks stay as they are.
        QTest::newRow("neighbours kept") << QString::fromUtf8("\u2029\u202F\u2065\u206A")
                                         << QString::fromUtf8("\u2029\u202F\u2065\u206A");
        // These implicit marks carry a direction of their own but open no embedding, override or
        // isolate, so they pass through.
        QTest::newRow("marks kept") << QString::fromUtf8("a\u200Eb\u200Fc\u061Cd")
                                    << QString::fromUtf8("a\u200Eb\u200Fc\u061Cd");
        QTest::newRow("right-to-left letters kept") << QString::fromUtf8("שלום abc") << QString::fromUtf8("שלום abc");
        // Each emoji is a surrogate pair in a QString. Replacing the control between them must
        // leave both pairs whole.
        QTest::newRow("emoji kept") << QString::fromUtf8("😀\u202E😀") << QString::fromUtf8("😀") + mark + "😀";
    }
    void shown()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(BidiSafe::shown(text), expected);
    }

    // Each place outside text leaves the chat layer for a widget, with a name
    // and a message that would read "…exe.png".
    void everyPlaceShowsTheMark()
    {
        const QString name = QString::fromUtf8("eve\u202Egnp.exe");
        const QString text = QString::fromUtf8("open file\u202Egnp.exe");
        const QString shownName = BidiSafe::shown(name);
        const QString shownText = BidiSafe::shown(text);
        // Guards the comparisons below: if shown returned its input unchanged, they could all pass
        // without proving anything.
        QVERIFY(shownName.contains(QChar(BidiSafe::kShownControl)));
        const QDateTime now = QDateTime::currentDateTime();
        // Marked as not encrypted, so the text is used as it stands and the empty decryptor passed
        // below is enough.
        const QJsonObject item{{"peer", name}, {"from", name}, {"text", text}, {"encrypted", false}};

        const auto row = ChatCore::conversationRow(item, {}, now, Language::English);
        QVERIFY(row.has_value());
        QCOMPARE(row->preview, shownText);
        QVERIFY(!row->initials.contains(QChar(u'\u202E')));

        const QList<ChatCore::HistoryEntry> entries =
            ChatCore::historyEntries(QJsonArray{item}, QStringLiteral("alice"), {}, now, Language::English);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().text, shownText);
        QCOMPARE(entries.first().from, shownName);
        QVERIFY(!entries.first().mine);

        // The raw name still decides whose the message is.
        const QList<ChatCore::HistoryEntry> own =
            ChatCore::historyEntries(QJsonArray{item}, name, {}, now, Language::English);
        // The same item, now loaded with the raw name as the account's own. Comparing the marked
        // name instead would make the user's own message look like a peer's.
        QVERIFY(own.first().mine);

        NotificationPolicy::Arrival arrival;
        arrival.peer = name;
        arrival.from = name;
        arrival.ownName = QStringLiteral("alice");
        // The text goes in already marked, while peer and from go in raw: decide has to mark the
        // name for the summary itself.
        arrival.text = shownText;
        const auto notification = NotificationPolicy::decide({}, {}, arrival, Language::English);
        QVERIFY(notification.has_value());
        QCOMPARE(notification->summary, shownName);
        // The peer identifies the conversation and is not for display, so it must come back
        // unmarked.
        QCOMPARE(notification->peer, name);

        DeviceTrust::Device device;
        device.id = QStringLiteral("laptop");
        device.name = name;
        QCOMPARE(DeviceTrust::displayName(device), shownName);

        ServerCore::Server server;
        server.groupId = QStringLiteral("g1");
        server.name = name;
        QCOMPARE(ServerCore::title(server), shownName);
    }
};

QTEST_APPLESS_MAIN(TestBidiSafe)
#include "test_bidisafe.moc"
