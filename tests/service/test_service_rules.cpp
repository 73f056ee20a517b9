// The service's pure input rules: command line, names, search patterns,
// picture sniffing and the send envelope; the SQLite file's upgrades and the
// replies kept from it.
#include "service/envelope.h"
#include "service/options.h"
#include "service/replycache.h"
#include "service/rules.h"
#include "service/sqlitestorage.h"
#include "service/storesql.h"

#include <QJsonArray>
#include <QtTest>

using namespace kestrune::service;

// Calls the option parser, address splitter, LIKE pattern builder, image sniffer, envelope check
// and history range parser as plain functions, and runs SqliteStorage and ReplyCache against a
// real database file in a temporary directory. Qt Test pairs a slot with the one of the same name
// ending in _data: that slot declares the columns and rows, then the test slot runs once per row
// and reads it back with QFETCH. Column names and types must therefore agree in both slots. The
// tests share no members, and each storage test creates its own directory.
class TestServiceRules : public QObject
{
    Q_OBJECT

private slots:
    void listenAddress_data();
    void listenAddress();
    void plainHttpOnlyOnLoopback_data();
    void plainHttpOnlyOnLoopback();
    void helpAndVersion_data();
    void helpAndVersion();
    void likePattern_data();
    void likePattern();
    void sniffing_data();
    void sniffing();
    void envelopeKeepsKnownMembersOnly();
    void historyRanges_data();
    void historyRanges();
    void databaseChoice_data();
    void databaseChoice();
    void storageOptions_data();
    void storageOptions();
    void olderSqliteFileIsUpgraded();
    void keptRepliesEqualFreshOnes_data();
    void keptRepliesEqualFreshOnes();
    void keptRepliesStayWithinTheirBound();
};

// Rows hold only the storage arguments. databaseChoice() puts an acceptable listen address in
// front, so a refusal can come only from the storage part.
void TestServiceRules::databaseChoice_data()
{
    QTest::addColumn<QStringList>("storage");
    QTest::addColumn<bool>("ok");
    QTest::newRow("data directory") << QStringList{"--data", "d"} << true;
    QTest::newRow("postgresql URL") << QStringList{"--database", "postgresql://db.example/kestrune"} << true;
    // The authority is empty here and the host travels as a query parameter, the form PostgreSQL
    // clients use to name a Unix socket directory. It must not be refused for lacking a host.
    QTest::newRow("postgres URL") << QStringList{"--database", "postgres:///kestrune?host=/run/pg"} << true;
    QTest::newRow("another database") << QStringList{"--database", "mysql://db.example/kestrune"} << false;
    QTest::newRow("a bare name") << QStringList{"--database", "kestrune"} << false;
    QTest::newRow("neither") << QStringList() << false;
}

void TestServiceRules::databaseChoice()
{
    QFETCH(QStringList, storage);
    QFETCH(bool, ok);
    // A database named in the environment could decide the "neither" row, so its result would
    // depend on the shell the tests were started from.
    qunsetenv("KESTRUNE_SERVICE_DATABASE");
    std::vector<std::string> args{"--listen", "127.0.0.1:0"};
    for (const QString& arg : storage)
        args.push_back(arg.toStdString());
    const auto parsed = kestrune::service::parseOptions(args);
    QCOMPARE(parsed.options.has_value(), ok);
    // A refusal must come with a message, not just with empty options.
    if (!ok)
        QVERIFY(!parsed.error.empty());
}

// In the refused rows pool and housekeeping are fillers: storageOptions() returns before it reads
// them.
void TestServiceRules::storageOptions_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("pool");
    QTest::addColumn<int>("housekeeping");
    // Pins the defaults, 16 and 60. The other accepted rows change one of the two and expect the
    // other to stay at its default.
    QTest::newRow("defaults") << QStringList() << true << 16 << 60;
    QTest::newRow("pool of 32") << QStringList{"--database-pool", "32"} << true << 32 << 60;
    QTest::newRow("pool of 0") << QStringList{"--database-pool", "0"} << false << 0 << 0;
    // With 32 accepted and 65 refused, the upper bound lies somewhere from 32 to 64.
    QTest::newRow("pool beyond the workers") << QStringList{"--database-pool", "65"} << false << 0 << 0;
    QTest::newRow("pool not a number") << QStringList{"--database-pool", "many"} << false << 0 << 0;
    QTest::newRow("housekeeping every 5 s") << QStringList{"--housekeeping-seconds", "5"} << true << 16 << 5;
    QTest::newRow("housekeeping never") << QStringList{"--housekeeping-seconds", "0"} << false << 0 << 0;
}

void TestServiceRules::storageOptions()
{
    using namespace kestrune::service;
    QFETCH(QStringList, extra);
    QFETCH(bool, ok);
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", "d"};
    for (const QString& arg : extra)
        args.push_back(arg.toStdString());
    const ParsedOptions parsed = parseOptions(args);
    QCOMPARE(parsed.options.has_value(), ok);
    if (!ok) {
        QVERIFY(!parsed.error.empty());
        // The options are empty on a refusal, so the checks below must not dereference them.
        return;
    }
    // QTEST compares with the named column of the current row. The casts are needed because both
    // columns are declared as int.
    QTEST(static_cast<int>(parsed.options->databasePool), "pool");
    QTEST(static_cast<int>(parsed.options->housekeepingSeconds), "housekeeping");
}

// A file from before the version table (PRAGMA user_version = 1) opens with
// its rows and is recorded at the current version; the conversations'
// records count the messages it held.
void TestServiceRules::olderSqliteFileIsUpgraded()
{
    using namespace kestrune::service;
    // Declared first and so destroyed last: the handles opened further down are closed before the
    // directory is removed with the file in it.
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("kestrune.db")).toStdString();
    {
        // Today's tables less what came after version 1 make the older file.
        SqliteStorage fresh;
        std::string error;
        QVERIFY2(fresh.open(path, &error), error.c_str());
        // The storage lets go of the file before the raw connection drops tables from it.
        fresh.close();
        SqliteDb db;
        QVERIFY2(db.open(path, &error), error.c_str());
        // The trigger and the conversations table go before the messages are inserted, so nothing
        // counts these three rows and the upgrade has to work the counts out from messages. Ids 7
        // and 9 belong to alice and bob, one in each direction; 8 belongs to bob and carol and
        // must not show up in their count.
        QVERIFY(
            db.exec("DROP TABLE schema_version; DROP TABLE login_failures; DROP TABLE file_bytes;"
                    "DROP TRIGGER messages_counted; DROP TABLE conversations;"
                    "INSERT INTO users(username, password_hash, created_at) VALUES('alice', 'h', 't');"
                    "INSERT INTO messages(id, sender, recipient, created_at, envelope) VALUES"
                    "(7, 'alice', 'bob', 't', '{}'), (9, 'bob', 'alice', 't', '{}'), (8, 'bob', 'carol', 't', '{}');"
                    "PRAGMA user_version = 1;"));
    }
    // The first opening upgrades the file and the second finds it upgraded already. Running the
    // same checks twice shows that the old messages are not counted again.
    for (int opening = 0; opening < 2; ++opening) {
        SqliteStorage storage;
        std::string error;
        QVERIFY2(storage.open(path, &error), error.c_str());
        const auto alice = storage.findUser(QStringLiteral("alice"));
        QVERIFY(alice);
        QCOMPARE(alice->passwordHash, QStringLiteral("h"));
        // One message from alice to herself per opening. It must leave her conversation with bob
        // untouched, and it raises the count checked at the end of the loop.
        QCOMPARE(storage.addMessage(MessageRecord{0, "alice", "alice", "t", "{}", {}}).has_value(), true);
        // Two messages, ids 7 and 9, with 9 the newest. The result is the same in both openings,
        // since only alice's own conversation grows.
        QCOMPARE(storage.historyVersion(QStringLiteral("bob"), QStringLiteral("alice")),
                 std::optional<MessagesVersion>(MessagesVersion{2, 9}));
        // 1 in the first opening and 2 in the second: the message added before the file was
        // reopened is still counted, and one sent to oneself counts once.
        QCOMPARE(storage.historyVersion(QStringLiteral("alice"), QStringLiteral("alice"))->count, opening + 1);
    }
    SqliteDb db;
    std::string error;
    QVERIFY(db.open(path, &error));
    Statement version(db, "SELECT version FROM schema_version");
    QVERIFY(version.step());
    // Compared with schemaVersion() rather than a literal, so the test holds when the schema moves
    // on.
    QCOMPARE(version.integer(0), std::int64_t(schemaVersion()));
}

// In the refused rows host and port are fillers that listenAddress() does not read.
void TestServiceRules::listenAddress_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4, port 0") << "127.0.0.1:0" << true << "127.0.0.1" << 0;
    // The brackets belong to the notation, not to the host: the parsed host comes without them.
    QTest::newRow("IPv6 in brackets") << "[::1]:8443" << true << "::1" << 8443;
    // 65535 is the highest port a TCP address can carry; a row below tries 65536, one above it.
    QTest::newRow("name") << "localhost:65535" << true << "localhost" << 65535;
    // Without brackets the last colon could belong to the address as well as to the port, so the
    // value is refused rather than guessed at.
    QTest::newRow("bare IPv6") << "::1:80" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
    QTest::newRow("negative port") << "127.0.0.1:-1" << false << "" << 0;
    QTest::newRow("port with junk") << "127.0.0.1:80x" << false << "" << 0;
    QTest::newRow("no host") << ":80" << false << "" << 0;
}

void TestServiceRules::listenAddress()
{
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    std::string parsedHost;
    // Lies outside the port range, so a successful split that failed to set the port would be
    // caught, even in the row that expects port 0.
    int parsedPort = -1;
    QCOMPARE(splitHostPort(value.toStdString(), parsedHost, parsedPort), ok);
    if (ok) {
        QCOMPARE(QString::fromStdString(parsedHost), host);
        QCOMPARE(parsedPort, port);
        // The round trip must give the input back exactly, which for the IPv6 row means that the
        // brackets are put on again.
        QCOMPARE(QString::fromStdString(formatHostPort(parsedHost, parsedPort)), value);
    }
}

// Rows are complete command lines, since the verdict depends on the address together with the TLS
// and --insecure-http arguments.
void TestServiceRules::plainHttpOnlyOnLoopback_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("127.0.0.1") << QStringList{"--listen", "127.0.0.1:0", "--data", "d"} << true;
    // The whole IPv4 loopback block counts, not only its usual first address.
    QTest::newRow("127.1.2.3") << QStringList{"--listen", "127.1.2.3:0", "--data", "d"} << true;
    QTest::newRow("::1") << QStringList{"--listen", "[::1]:0", "--data", "d"} << true;
    QTest::newRow("0.0.0.0") << QStringList{"--listen", "0.0.0.0:0", "--data", "d"} << false;
    QTest::newRow("::") << QStringList{"--listen", "[::]:0", "--data", "d"} << false;
    // A name says nothing certain about the interface it resolves to, so this one is treated like
    // a public address.
    QTest::newRow("a host name") << QStringList{"--listen", "example.org:0", "--data", "d"} << false;
    QTest::newRow("0.0.0.0 with --insecure-http")
        << QStringList{"--listen", "0.0.0.0:0", "--data", "d", "--insecure-http"} << true;
    QTest::newRow("0.0.0.0 with TLS") << QStringList{"--listen",   "0.0.0.0:0", "--data",    "d",
                                                     "--tls-cert", "c",         "--tls-key", "k"}
                                      << true;
    // The address would pass; it is the missing storage that gets this line refused.
    QTest::newRow("no data directory") << QStringList{"--listen", "127.0.0.1:0"} << false;
}

void TestServiceRules::plainHttpOnlyOnLoopback()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const ParsedOptions parsed = parseOptions(args);
    QCOMPARE(parsed.options.has_value(), accepted);
    // Options and error exclude each other: the message is empty exactly when the line is
    // accepted.
    QCOMPARE(parsed.error.empty(), accepted);
}

// --help and --version answer without the required options, even after others.
void TestServiceRules::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::newRow("--help") << QStringList{"--help"} << true << false;
    QTest::newRow("-h") << QStringList{"-h"} << true << false;
    QTest::newRow("--version") << QStringList{"--version"} << false << true;
    // There is no --data here, which plainHttpOnlyOnLoopback_data() expects to be refused. The
    // later --version still makes the line valid.
    QTest::newRow("--version after --listen") << QStringList{"--listen", "127.0.0.1:0", "--version"} << false << true;
    QTest::newRow("neither") << QStringList{"--listen", "127.0.0.1:0", "--data", "d"} << false << false;
}

void TestServiceRules::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, version);
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const ParsedOptions parsed = parseOptions(args);
    QCOMPARE(parsed.helpRequested, help);
    QCOMPARE(parsed.versionRequested, version);
    // Holds for the incomplete lines too: a request for help or the version suppresses the
    // complaint about what is missing.
    QVERIFY(parsed.error.empty());
    // Only the program name and major version 1 are pinned, so a minor release does not break the
    // test.
    QVERIFY(QString::fromStdString(versionText()).startsWith(QStringLiteral("kestrune-service 1.")));
}

// The C++ literals double each backslash: the pattern for a%b is really %a\%b%. The outer percent
// signs are the substring wildcards, while those from the query must be escaped to match
// literally.
void TestServiceRules::likePattern_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain") << "ali"
                           << "%ali%";
    QTest::newRow("percent") << "a%b"
                             << "%a\\%b%";
    QTest::newRow("underscore") << "_"
                                << "%\\_%";
    // The escape character has to be escaped itself, or it would swallow the meaning of the
    // character after it.
    QTest::newRow("backslash") << "a\\b"
                               << "%a\\\\b%";
    // Quotes pass unchanged, because the function escapes for LIKE and not for SQL text. The
    // pattern therefore has to reach a statement as a bound value.
    QTest::newRow("quote and semicolon") << "'; --"
                                         << "%'; --%";
}

void TestServiceRules::likePattern()
{
    QFETCH(QString, query);
    QFETCH(QString, pattern);
    QCOMPARE(likeSubstringPattern(query), pattern);
}

// Lengths are given explicitly for the binary rows; without one, QByteArray would stop at the
// first zero byte, which cuts the RIFF rows down to four bytes.
void TestServiceRules::sniffing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n....", 12) << int(ImageType::Png);
    // Six of the eight signature bytes: a partial match is not enough, and the sniffer must not
    // read past the end.
    QTest::newRow("PNG cut short") << QByteArray("\x89PNG\r\n", 6) << int(ImageType::None);
    QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff\xdb", 4) << int(ImageType::Jpeg);
    QTest::newRow("GIF87a") << QByteArray("GIF87a...") << int(ImageType::Gif);
    QTest::newRow("GIF89a") << QByteArray("GIF89a...") << int(ImageType::Gif);
    // WebP and WAVE files share the RIFF start and the four size bytes. Only the four letters at
    // offset 8 tell them apart, as the next row shows.
    QTest::newRow("WebP") << QByteArray("RIFF\x00\x00\x00\x00WEBPVP8 ", 16) << int(ImageType::WebP);
    QTest::newRow("RIFF but WAVE") << QByteArray("RIFF\x00\x00\x00\x00WAVEfmt ", 16) << int(ImageType::None);
    QTest::newRow("SVG") << QByteArray("<svg xmlns=...>") << int(ImageType::None);
    QTest::newRow("empty") << QByteArray() << int(ImageType::None);
}

void TestServiceRules::sniffing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    QCOMPARE(int(sniffImage(bytes)), type);
}

void TestServiceRules::envelopeKeepsKnownMembersOnly()
{
    // Mixes the expected members with some a client should not decide: if from, id and createdAt
    // were kept, the stored message would carry a sender, number and time of the client's
    // choosing.
    const QJsonObject body{{"to", " Bob "},
                           {"text", "x"},
                           {"iv", "aXY="},
                           {"encrypted", 1},
                           {"recipientKeys", QJsonArray{QJsonObject{{"deviceId", "d"}, {"encryptedKey", "k"}}}},
                           {"from", "mallory"},
                           {"id", "7"},
                           {"createdAt", "1999"},
                           {"extra", "dropped"}};
    const EnvelopeCheck check = checkEnvelope(body);
    QVERIFY2(check.ok, qPrintable(check.error));
    // The recipient is trimmed and lower-cased: " Bob " becomes "bob".
    QCOMPARE(check.to, QStringLiteral("bob"));
    // The number 1 was sent, yet a real boolean is stored, so readers of the envelope find one
    // type.
    QCOMPARE(check.stored.value(QStringLiteral("encrypted")), QJsonValue(true));
    for (const char* member : {"from", "id", "createdAt", "extra"})
        QVERIFY2(!check.stored.contains(QLatin1String(member)), member);
    QCOMPARE(check.stored.value(QStringLiteral("iv")).toString(), QStringLiteral("aXY="));
}

// The query of a history request, as "name=value&..." (already decoded),
// read into a range; "max" stands for no bound, "error" for a refusal.
void TestServiceRules::historyRanges_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("range"); // "after before limit paged"
    QTest::newRow("nothing: the whole history") << ""
                                                << "0 max max 0";
    QTest::newRow("other parameters only") << "page=2&x="
                                           << "0 max max 0";
    QTest::newRow("after alone: every newer one") << "after=41"
                                                  << "41 max max 1";
    QTest::newRow("limit alone") << "limit=50"
                                 << "0 max 50 1";
    // A limit over 200 is cut to 200, not refused.
    QTest::newRow("limit over the cap") << "limit=1000"
                                        << "0 max 200 1";
    QTest::newRow("limit at the cap") << "limit=200"
                                      << "0 max 200 1";
    // A page backwards without a limit gets the cap of 200, whereas after alone stays unbounded so
    // that a client can catch up in one request.
    QTest::newRow("before alone: a page") << "before=9"
                                          << "0 9 200 1";
    QTest::newRow("before and limit") << "before=9&limit=3"
                                      << "0 9 3 1";
    QTest::newRow("all three") << "after=2&before=9&limit=3"
                               << "2 9 3 1";
    // Leading zeros are plain decimal, not a sign of octal.
    QTest::newRow("leading zeros") << "after=007"
                                   << "7 max max 1";
    QTest::newRow("eighteen digits") << "after=999999999999999999"
                                     << "999999999999999999 max max 1";
    // Covers empty values, signs, blanks, fractions, hexadecimal, zero where it is not allowed,
    // and a repeated name. The last value has nineteen digits and exceeds the largest 64-bit
    // signed integer, 9223372036854775807.
    for (const char* bad : {"after=", "after=x", "after=-1", "after=+1", "after= 1", "after=1.0", "after=0x10",
                            "before=0", "limit=0", "limit=-5", "after=1&after=1", "after=9999999999999999999"})
        QTest::addRow("refused: %s", bad) << QString::fromLatin1(bad) << "error";
}

void TestServiceRules::historyRanges()
{
    QFETCH(QString, query);
    QFETCH(QString, range);
    // A multimap keeps both values of "after=1&after=1", so the parser can see the repetition and
    // refuse it. A map would hide it.
    std::multimap<std::string, std::string> params;
    // Skipping empty parts makes the empty query yield no parameters at all, instead of one with
    // an empty name.
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype at = pair.indexOf(QLatin1Char('='));
        params.emplace(pair.left(at).toStdString(), pair.mid(at + 1).toStdString());
    }
    const HistoryRangeCheck check = parseHistoryRange(params);
    if (range == QLatin1String("error")) {
        QVERIFY(!check.ok);
        QVERIFY(!check.error.isEmpty());
        return;
    }
    QVERIFY2(check.ok, qPrintable(check.error));
    const auto shown = [](std::int64_t value) {
        return value == HistoryRange::kNoBound ? QStringLiteral("max") : QString::number(value);
    };
    // The first arg() call fills %1 to %3 together, and the second then fills the lowest marker
    // left, %4. For "before=9&limit=3" the result is "0 9 3 1".
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(shown(check.range.after), shown(check.range.before), shown(check.range.limit))
                 .arg(int(check.range.paged)),
             range);
}

// Batches of sends ("from>to", or "from>to#id" for a row that takes a given
// id, as a commit that took its id early and finished late does), a read
// after each: the kept replies, grown from the last read, are always the
// ones rendered from nothing, and carry the version the storage reports.
void TestServiceRules::keptRepliesEqualFreshOnes_data()
{
    QTest::addColumn<QList<QStringList>>("batches");
    QTest::newRow("one side") << QList<QStringList>{{"alice>bob"}, {"alice>bob"}, {"alice>bob", "alice>bob"}};
    QTest::newRow("both sides") << QList<QStringList>{{"alice>bob"}, {"bob>alice"}, {"alice>bob", "bob>alice"}};
    // User and peer are the same here, so a message matches as sent and as received but must
    // appear once.
    QTest::newRow("to oneself") << QList<QStringList>{{"alice>alice"}, {"alice>alice"}, {"alice>bob"}};
    QTest::newRow("other conversations between")
        << QList<QStringList>{{"alice>bob"}, {"carol>bob"}, {"alice>carol", "bob>alice"}, {"carol>alice"}};
    // Once id 100 has been read, id 50 raises the count while the newest id stays 100. Reading
    // only ids above the newest would miss it.
    QTest::newRow("an older id committed late, alone")
        << QList<QStringList>{{"alice>bob"}, {"alice>bob#100"}, {"bob>alice#50"}, {"alice>bob"}};
    // Here the newest id moves as well, which could pass for ordinary growth. The count gives it
    // away: it rises by two, from 2 to 4, with only one message above 100.
    QTest::newRow("an older id committed late, with a newer one")
        << QList<QStringList>{{"alice>bob"}, {"alice>bob#100"}, {"bob>alice#50", "alice>bob"}, {"alice>bob"}};
}

void TestServiceRules::keptRepliesEqualFreshOnes()
{
    QFETCH(QList<QStringList>, batches);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("kestrune.db")).toStdString();
    SqliteStorage storage;
    std::string error;
    QVERIFY2(storage.open(path, &error), error.c_str());
    // A second connection to the same file, for rows that need a given id. It is opened after the
    // storage, which has created the tables by then.
    SqliteDb raw;
    QVERIFY2(raw.open(path, &error), error.c_str());
    const QStringList names{"alice", "bob", "carol"};
    // Lives through all batches, so its replies have something to grow from. The ReplyCache()
    // temporaries below start empty and must render everything.
    ReplyCache kept;
    int sent = 0;
    for (const QStringList& batch : batches) {
        for (const QString& send : batch) {
            // "alice>bob" gives two parts and "alice>bob#100" three; the third is the id.
            const QStringList parts = send.split(QRegularExpression(QStringLiteral("[>#]")));
            // Numbered texts make each message distinct, so a repeated, missing or swapped one
            // changes the body.
            const QString text = QStringLiteral("message %1").arg(++sent);
            const QByteArray envelope =
                QJsonDocument(QJsonObject{{"to", parts[1]}, {"text", text}, {"encrypted", false}})
                    .toJson(QJsonDocument::Compact);
            if (parts.size() == 2) {
                QVERIFY(storage.addMessage(MessageRecord{0, parts[0], parts[1], "t", envelope, {}}));
                continue;
            }
            // This row bypasses addMessage(), so the storage learns of it only through the
            // database. The version read below must include it all the same.
            Statement insert(raw, "INSERT INTO messages(id, sender, recipient, created_at, envelope) "
                                  "VALUES(?1, ?2, ?3, 't', ?4)");
            insert.bind(1, parts[2].toLongLong()).bind(2, parts[0]).bind(3, parts[1]).bind(4, QString(envelope));
            QVERIFY(insert.run());
        }
        for (const QString& user : names) {
            // All nine ordered pairs: both sides of a conversation, each user with themselves, and
            // conversations that are still empty.
            for (const QString& peer : names) {
                const auto version = storage.historyVersion(user, peer);
                QVERIFY(version);
                const auto grown = kept.history(storage, user, peer, *version);
                const auto fresh = ReplyCache().history(storage, user, peer, *version);
                QVERIFY(grown && fresh);
                QCOMPARE(grown->body, fresh->body);
                QCOMPARE(grown->version, *version);
                // The version must describe the body it comes with: its count equals the number of
                // messages in the JSON array.
                QCOMPARE(grown->version.count,
                         static_cast<qsizetype>(QJsonDocument::fromJson(grown->body).array().size()));
            }
            const auto version = storage.conversationsVersion(user);
            QVERIFY(version);
            const auto grown = kept.conversations(storage, user, *version);
            const auto fresh = ReplyCache().conversations(storage, user, *version);
            QVERIFY(grown && fresh);
            QCOMPARE(grown->body, fresh->body);
            QCOMPARE(grown->version, *version);
        }
    }
}

// Many conversations through a small cache: what it holds stays under its
// bound, and what it forgot is read again, the same.
void TestServiceRules::keptRepliesStayWithinTheirBound()
{
    QTemporaryDir dir;
    SqliteStorage storage;
    std::string error;
    QVERIFY2(storage.open(dir.filePath(QStringLiteral("kestrune.db")).toStdString(), &error), error.c_str());
    // After two rounds there are 24 messages of 200 characters, 4800 in text alone, so the replies
    // cannot all fit into 4096 bytes and some have to go.
    constexpr std::size_t kLimit = 4096;
    constexpr int kPeers = 12;
    const QByteArray envelope =
        QJsonDocument(QJsonObject{{"to", "alice"}, {"text", QString(200, QLatin1Char('x'))}, {"encrypted", false}})
            .toJson(QJsonDocument::Compact);
    ReplyCache kept(kLimit);
    // The second round returns to each peer with a second message, by which time the earlier reply
    // may have been dropped.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kPeers; ++i) {
            const QString peer = QStringLiteral("peer%1").arg(i);
            QVERIFY(storage.addMessage(MessageRecord{0, peer, "alice", "t", envelope, {}}));
            const auto version = storage.historyVersion("alice", peer);
            QVERIFY(version);
            const auto reply = kept.history(storage, "alice", peer, *version);
            QVERIFY(reply);
            QCOMPARE(reply->body, ReplyCache().history(storage, "alice", peer, *version)->body);
            QVERIFY2(kept.bytes() <= kLimit, QByteArray::number(static_cast<qulonglong>(kept.bytes())));
            // A cache that kept nothing would satisfy the bound as well; this rules that out.
            QVERIFY(kept.bytes() > 0);
        }
    }
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServiceRules)
#include "test_service_rules.moc"
