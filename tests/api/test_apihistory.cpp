// Parts of a history through the client: against the local service the
// pages and deltas are slices of the whole, with the counts the service
// gives (kept through a 304); against a service that ignores the
// parameters the answer is the whole history, said to be so.
#include "api/apiclient.h"
#include "devsupport/serviceprocess.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QString kPassword = QStringLiteral("correct horse battery");
constexpr int kMessages = 7;
constexpr int kWaitMs = 10000;

QJsonArray slice(const QJsonArray& items, qsizetype from, qsizetype to)
{
    QJsonArray part;
    for (qsizetype i = from; i < to; ++i)
        part.append(items.at(i));
    return part;
}

qint64 idAt(const QJsonArray& items, qsizetype at)
{
    return items.at(at).toObject().value(QStringLiteral("id")).toString().toLongLong();
}
} // namespace

class TestApiHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void partsAreSlicesOfTheWhole_data();
    void partsAreSlicesOfTheWhole();
    void aServiceThatIgnoresTheParameters();
    void aLargeAnswerIsParsedAsideAndArrivesWhole();
    void newMessagesAfterAMarker_data();
    void newMessagesAfterAMarker();

private:
    // The answer of one fetchHistory call.
    std::optional<HistoryAnswer> ask(ApiClient& client, const HistoryQuery& query);

    IsolatedAppData appData_;
    ServiceProcess service_;
    QNetworkAccessManager aliceNetwork_;
    QNetworkAccessManager bobNetwork_;
    std::unique_ptr<ApiClient> alice_;
    std::unique_ptr<ApiClient> bob_;
    QJsonArray whole_;
};

std::optional<HistoryAnswer> TestApiHistory::ask(ApiClient& client, const HistoryQuery& query)
{
    QSignalSpy answered(&client, &ApiClient::historyAnswered);
    client.fetchHistory(QStringLiteral("bob"), query);
    if (!answered.wait(kWaitMs))
        return std::nullopt;
    return answered.first().at(1).value<HistoryAnswer>();
}

void TestApiHistory::initTestCase()
{
    QVERIFY(appData_.isValid());
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
    alice_ = std::make_unique<ApiClient>(&aliceNetwork_);
    bob_ = std::make_unique<ApiClient>(&bobNetwork_);
    for (auto [client, name] : {std::pair{alice_.get(), "alice"}, std::pair{bob_.get(), "bob"}}) {
        QSignalSpy registered(client, &ApiClient::registerSucceeded);
        client->registerAccount(QString::fromLatin1(name), kPassword);
        QVERIFY(registered.wait(kWaitMs));
        QSignalSpy signedIn(client, &ApiClient::loginSucceeded);
        client->login(QString::fromLatin1(name), kPassword, false);
        QVERIFY(signedIn.wait(kWaitMs));
    }
    for (int i = 0; i < kMessages; ++i) {
        ApiClient& from = i % 2 ? *bob_ : *alice_;
        QSignalSpy sent(&from, &ApiClient::messageSent);
        from.sendMessage(i % 2 ? QStringLiteral("alice") : QStringLiteral("bob"), QStringLiteral("text %1").arg(i));
        QVERIFY(sent.wait(kWaitMs));
    }
    QSignalSpy loaded(alice_.get(), &ApiClient::historyLoaded);
    alice_->fetchHistory(QStringLiteral("bob"));
    QVERIFY(loaded.wait(kWaitMs));
    whole_ = loaded.first().at(1).toJsonArray();
    QCOMPARE(whole_.size(), kMessages);
}

void TestApiHistory::cleanupTestCase()
{
    alice_.reset();
    bob_.reset();
    QVERIFY(service_.stop());
    qunsetenv("KESTRUNE_SERVICE_URL");
}

// A query by positions in the whole ("-1": none; after and before name the
// message at that position) -> the slice [from, to) and the older count
// (-1: not said).
void TestApiHistory::partsAreSlicesOfTheWhole_data()
{
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("older");
    QTest::newRow("the newest page") << -1 << -1 << 3 << 4 << 7 << 4;
    QTest::newRow("the page before it: its reader counts what is older") << -1 << 4 << 3 << 1 << 4 << -1;
    QTest::newRow("after the newest but one") << 5 << -1 << 0 << 6 << 7 << 0;
    QTest::newRow("after the newest") << 6 << -1 << 0 << 7 << 7 << 0;
}

void TestApiHistory::partsAreSlicesOfTheWhole()
{
    QFETCH(int, after);
    QFETCH(int, before);
    QFETCH(int, limit);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, older);
    const HistoryQuery query{after >= 0 ? idAt(whole_, after) : 0, before >= 0 ? idAt(whole_, before) : 0, limit};
    // Asked twice: the second answer is a 304, handed on as the first with its counts.
    for (int round = 0; round < 2; ++round) {
        const std::optional<HistoryAnswer> answer = ask(*alice_, query);
        QVERIFY(answer);
        QVERIFY(answer->paged);
        QCOMPARE(answer->query, query);
        QCOMPARE(answer->items, slice(whole_, from, to));
        QCOMPARE(answer->count, kMessages);
        QCOMPARE(answer->older, older);
    }
}

// The messages after a last-read marker, for counting: after a message id,
// or the whole history for a marker that is not one.
void TestApiHistory::newMessagesAfterAMarker_data()
{
    QTest::addColumn<int>("after"); // the position of the marker's message; -1: a marker that is no id
    QTest::addColumn<int>("from");
    QTest::newRow("after a message") << 4 << 5;
    QTest::newRow("after the newest") << 6 << 7;
    QTest::newRow("no id: the whole history") << -1 << 0;
}

void TestApiHistory::newMessagesAfterAMarker()
{
    QFETCH(int, after);
    QFETCH(int, from);
    QSignalSpy loaded(alice_.get(), &ApiClient::newMessagesLoaded);
    alice_->fetchNewMessages(QStringLiteral("bob"),
                             after >= 0 ? QString::number(idAt(whole_, after)) : QStringLiteral("none"));
    QVERIFY(loaded.wait(kWaitMs));
    QCOMPARE(loaded.first().at(0).toString(), QStringLiteral("bob"));
    QCOMPARE(loaded.first().at(1).toJsonArray(), slice(whole_, from, kMessages));

    // A failure names the conversation it was for.
    QSignalSpy failed(alice_.get(), &ApiClient::newMessagesFailed);
    alice_->fetchNewMessages(QStringLiteral("nobody here"), QStringLiteral("1"));
    QVERIFY(failed.wait(kWaitMs));
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("nobody here"));
}

void TestApiHistory::aServiceThatIgnoresTheParameters()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
    server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QJsonDocument(whole_)));
    QNetworkAccessManager network;
    ApiClient client(&network);
    const std::optional<HistoryAnswer> answer = ask(client, HistoryQuery{0, 0, 3});
    QVERIFY(answer);
    QVERIFY(!answer->paged);
    QCOMPARE(answer->items, whole_);
    QCOMPARE(server.lastRequest().target, QByteArray("/api/chat/history/bob?limit=3"));
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
}

// A whole history far over the size parsed aside arrives as it was sent.
void TestApiHistory::aLargeAnswerIsParsedAsideAndArrivesWhole()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
    QJsonArray large;
    while (QJsonDocument(large).toJson(QJsonDocument::Compact).size() < 2 * ApiClient::kParsedAsideBytes)
        large.append(QJsonObject{{QStringLiteral("id"), QString::number(large.size() + 1)},
                                 {QStringLiteral("from"), QStringLiteral("bob")},
                                 {QStringLiteral("text"), QString(200, QLatin1Char('x'))}});
    server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QJsonDocument(large)));
    QNetworkAccessManager network;
    ApiClient client(&network);
    QSignalSpy loaded(&client, &ApiClient::historyLoaded);
    client.fetchHistory(QStringLiteral("bob"));
    QVERIFY(loaded.wait(kWaitMs));
    QCOMPARE(loaded.first().at(1).toJsonArray(), large);

    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
}

QTEST_GUILESS_MAIN(TestApiHistory)
#include "test_apihistory.moc"
