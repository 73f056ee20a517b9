/*
 * Checks how ServerCore reads a service reply into a list of servers, picks the initial and title
 * to show, decides who owns a server and prepares a request to create one. The functions take
 * plain values and return their result, so the slots share no state and need no set-up. For the
 * table-driven slots Qt Test first calls the _data slot of the same name, then runs the test once
 * per row.
 */
#include "chat/servercore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using ServerCore::Server;

// Lets a test column carry the list through QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(QList<Server>)

class TestServerCore : public QObject
{
    Q_OBJECT

private slots:
    void serverList_data()
    {
        QTest::addColumn<QJsonArray>("reply");
        QTest::addColumn<QList<Server>>("expected");
        QTest::newRow("empty") << QJsonArray() << QList<Server>();
        // g2 stays ahead of g1, so the list is not sorted. A missing owner or iconUrl reads as an
        // empty string.
        QTest::newRow("every member read, order kept")
            << QJsonArray{QJsonObject{{"groupId", "g2"}, {"name", "Kod"}, {"owner", "alice"}, {"iconUrl", "/i"}},
                          QJsonObject{{"groupId", "g1"}, {"name", "Bok"}}}
            << QList<Server>{{"g2", "Kod", "alice", "/i"}, {"g1", "Bok", "", ""}};
        // Of five elements only g4 is kept: two are no objects, one has no groupId and one has the
        // number 7 for it. A wrong type in name costs only the name, which becomes empty.
        QTest::newRow("no object, no groupId, a number for an id: skipped")
            << QJsonArray{1, "g3", QJsonObject{{"name", "x"}}, QJsonObject{{"groupId", 7}, {"name", "y"}},
                          QJsonObject{{"groupId", "g4"}, {"name", 5}}}
            << QList<Server>{{"g4", "", "", ""}};
    }
    void serverList()
    {
        QFETCH(QJsonArray, reply);
        QFETCH(QList<Server>, expected);
        QCOMPARE(ServerCore::serverList(reply), expected);
    }

    // The letter a person sees first, whole.
    void initial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower-case letter") << QStringLiteral("kodklubben") << QStringLiteral("K");
        QTest::newRow("non-ASCII letter") << QStringLiteral("åsa") << QStringLiteral("Å");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
        // This emoji takes two UTF-16 units, so taking the first QChar would return half a
        // character.
        QTest::newRow("emoji outside the BMP") << QStringLiteral("😀 glada") << QStringLiteral("😀");
        // Three emoji and two joiners, 8 UTF-16 units in all, count as one letter.
        QTest::newRow("family of joined emoji")
            << QStringLiteral("👨‍👩‍👧 hemma") << QStringLiteral("👨‍👩‍👧");
        // A flag is a pair of regional indicators; the first alone would not show as a flag.
        QTest::newRow("flag") << QStringLiteral("🇸🇪 Sverige") << QStringLiteral("🇸🇪");
        // The base letter is raised to upper case and its combining accent stays with it.
        QTest::newRow("letter with combining accent") << QStringLiteral("e\u0301clair") << QStringLiteral("E\u0301");
        // Returned as it is, without escaping, so a caller showing it as rich text has to escape
        // it.
        QTest::newRow("markup is just a character") << QStringLiteral("<b>x</b>") << QStringLiteral("<");
    }
    void initial()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(ServerCore::initial(name), expected);
    }

    // An empty name falls back to the id as title, and owner names are compared without regard to
    // case. Two empty strings are equal, so ownership needs more than a comparison when both names
    // are missing.
    void titleAndOwner()
    {
        QCOMPARE(ServerCore::title({"g1", "", "", ""}), QStringLiteral("g1"));
        QCOMPARE(ServerCore::title({"g1", "Kod", "", ""}), QStringLiteral("Kod"));
        QVERIFY(ServerCore::ownedBy({"g1", "Kod", "Alice", ""}, QStringLiteral("alice")));
        QVERIFY(!ServerCore::ownedBy({"g1", "Kod", "alice", ""}, QStringLiteral("bob")));
        // An owner the service did not name, or nobody signed in, owns nothing.
        QVERIFY(!ServerCore::ownedBy({"g1", "Kod", "", ""}, QString()));
        QVERIFY(!ServerCore::ownedBy({"g1", "Kod", "alice", ""}, QString()));
    }

    void createRequest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // False means that no request comes back; the two columns after it are then not looked at.
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QString>("sentDescription");
        QTest::newRow("spaces only: nothing") << "   "
                                              << "d" << false << ""
                                              << "";
        QTest::newRow("empty: nothing") << ""
                                        << "" << false << ""
                                        << "";
        QTest::newRow("surrounding spaces trimmed") << "  Kod  "
                                                    << " om kod " << true << "Kod"
                                                    << "om kod";
        // The lone first half of a surrogate pair is dropped, and the space before it goes too.
        // Trimming only before the drop would leave "Glada " with its space.
        QTest::newRow("half an emoji left by the length limit")
            << QStringLiteral("Glada ") + QChar(0xD83D) << QStringLiteral("x") + QChar(0xD83D) << true << "Glada"
            << "x";
        // Nothing remains once the half is dropped, so this counts as an empty name.
        QTest::newRow("only half an emoji: nothing") << QString(QChar(0xD83D)) << "" << false << ""
                                                     << "";
    }
    void createRequest()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, sent);
        QFETCH(QString, sentName);
        QFETCH(QString, sentDescription);
        const auto request = ServerCore::createRequest(name, description);
        QCOMPARE(request.has_value(), sent);
        // Reading through an empty optional is undefined, so the test ends here.
        if (!sent)
            return;
        QCOMPARE(request->name, sentName);
        QCOMPARE(request->description, sentDescription);
    }
};

// Runs without an application object, as none of these functions needs an event loop.
QTEST_APPLESS_MAIN(TestServerCore)
#include "test_servercore.moc"
