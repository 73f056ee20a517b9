// Many clients at once against one service over real HTTP: sign-ups, sends and
// history reads interleaved on separate threads. Every acknowledged message
// must be stored exactly once, with the id its acknowledgement gave. Also run
// under ThreadSanitizer (`./dev test`), where it shakes out data races.
#include "devsupport/serviceprocess.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The clients form a ring: client i writes to (i + 1) % kClients, so client 11 writes to client 0.
// Keep at least three, because with two the peer would write back and each history would hold both
// directions, which the final comparison doesn't expect.
constexpr int kClients = 12;
constexpr int kMessagesPerClient = 30;
constexpr int kHistoryEvery = 3; // a history read after every third send
// 500 attempts have 499 pauses of 20 ms between them, so a sender waits about ten seconds, plus
// request time, for its peer to appear.
constexpr int kPeerWaitRetries = 500;
constexpr auto kPeerWait = std::chrono::milliseconds(20);
constexpr std::chrono::seconds kReadTimeout{60};
const std::string kPassword = "concurrent password";

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString userName(int index) { return QStringLiteral("crowd%1").arg(index); }

// Each thread fills its own instance and the test reads it only after joining, so no lock is
// needed.
struct ClientRun
{
    std::map<std::string, std::string> acknowledged; // text -> id
    // Failures are collected here rather than asserted in the thread, since a QVERIFY there would
    // only return from the function it stands in.
    std::vector<std::string> faults;
};

void runClient(const std::string& host, int port, int index, ClientRun& run)
{
    httplib::Client client(host, port);
    client.set_keep_alive(true);
    client.set_read_timeout(kReadTimeout);
    const QString name = userName(index);
    const QString peer = userName((index + 1) % kClients);
    const std::string credentials = compact({{"username", name}, {"password", QString::fromStdString(kPassword)}});
    const auto registered = client.Post("/api/auth/register", credentials, "application/json");
    const auto login = client.Post("/api/auth/login", credentials, "application/json");
    if (!registered || registered->status != 201 || !login || login->status != 200) {
        run.faults.push_back(name.toStdString() + ": sign-up failed");
        return;
    }
    const std::string setCookie = login->get_header_value("Set-Cookie");
    // Only the name=value part goes back: "a=b; Path=/" becomes "a=b". Without a semicolon, find
    // gives npos and substr keeps the whole string.
    const httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    const std::string historyPath = "/api/chat/history/" + peer.toStdString();
    for (int k = 0; k < kMessagesPerClient; ++k) {
        const std::string text = name.toStdString() + "-" + std::to_string(k);
        const std::string body = compact({{"to", peer}, {"text", QString::fromStdString(text)}, {"encrypted", 0}});
        // The peer may still be signing up: "No such user." until it has.
        auto send = [&] {
            for (int attempt = 1;; ++attempt) {
                httplib::Result result = client.Post("/api/chat/send", headers, body, "application/json");
                // Only a 404 is retried. A lost reply returns at once, because the message may
                // already be stored and sending it again could store it twice. The last attempt
                // returns its 404, which the caller records as a fault.
                if (!result || result->status != 404 || attempt == kPeerWaitRetries)
                    return result;
                std::this_thread::sleep_for(kPeerWait);
            }
        };
        const httplib::Result sent = send();
        if (!sent || sent->status != 201) {
            run.faults.push_back(text + ": send answered " + (sent ? std::to_string(sent->status) : "nothing"));
            continue;
        }
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(sent->body)).object();
        // An answer without a string id leaves an empty one here; two of those collide in the
        // test's id set.
        run.acknowledged[text] = answer.value(QStringLiteral("id")).toString().toStdString();
        // True for k = 0, 3, ... 27, so a client whose sends all succeed reads ten times while
        // others are writing.
        if (k % kHistoryEvery == 0) {
            const auto history = client.Get(historyPath, headers);
            if (!history || history->status != 200)
                run.faults.push_back(text + ": history read failed");
        }
    }
}

} // namespace

class TestServiceConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void everyAcknowledgedMessageIsStoredOnce();
};

void TestServiceConcurrency::everyAcknowledgedMessageIsStoredOnce()
{
    ServiceProcess service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const std::string host = service.baseUrl().host().toStdString();
    const int port = service.baseUrl().port();

    // Sized in full before any thread starts and never resized, so the references handed to the
    // threads stay valid.
    std::vector<ClientRun> runs(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back(runClient, host, port, i, std::ref(runs[static_cast<std::size_t>(i)]));
    // Join before the first check: a failing QVERIFY returns, and destroying a std::thread that is
    // still joinable terminates the process.
    for (std::thread& thread : threads)
        thread.join();

    // Shared across all clients, so ids must be unique over all 360 messages, not just within one
    // conversation.
    std::set<std::string> ids;
    for (int i = 0; i < kClients; ++i) {
        const ClientRun& run = runs[static_cast<std::size_t>(i)];
        // The message can be evaluated even when the check passes, hence the guard against calling
        // front() on an empty vector.
        QVERIFY2(run.faults.empty(), run.faults.empty() ? "" : run.faults.front().c_str());
        QCOMPARE(static_cast<int>(run.acknowledged.size()), kMessagesPerClient);
        for (const auto& [text, id] : run.acknowledged)
            QVERIFY2(ids.insert(id).second, ("id given twice: " + id).c_str());
    }

    // Read back as each sender: the conversation with the peer holds exactly
    // what was acknowledged, each once, under its acknowledged id.
    for (int i = 0; i < kClients; ++i) {
        httplib::Client reader(host, port);
        const std::string credentials =
            compact({{"username", userName(i)}, {"password", QString::fromStdString(kPassword)}});
        const auto login = reader.Post("/api/auth/login", credentials, "application/json");
        QVERIFY(login && login->status == 200);
        const std::string setCookie = login->get_header_value("Set-Cookie");
        const httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
        const int peerIndex = (i + 1) % kClients;
        // The comparison needs the whole conversation in this one response, so raising
        // kMessagesPerClient relies on the service returning that many at once.
        const auto history = reader.Get("/api/chat/history/" + userName(peerIndex).toStdString(), headers);
        QVERIFY(history && history->status == 200);
        // The peer writes to the next one along, never back.
        const std::map<std::string, std::string>& expected = runs[static_cast<std::size_t>(i)].acknowledged;
        std::map<std::string, std::string> stored;
        for (const QJsonValue& item : QJsonDocument::fromJson(QByteArray::fromStdString(history->body)).array()) {
            const QJsonObject message = item.toObject();
            const std::string text = message.value(QStringLiteral("text")).toString().toStdString();
            QVERIFY2(stored.emplace(text, message.value(QStringLiteral("id")).toString().toStdString()).second,
                     ("stored twice: " + text).c_str());
        }
        // Map equality catches a missing message, an unexpected one and a differing id alike;
        // repeated texts were already rejected by emplace.
        QCOMPARE(stored, expected);
    }
    QVERIFY(service.stop());
}

QTEST_GUILESS_MAIN(TestServiceConcurrency)
#include "test_service_concurrency.moc"
