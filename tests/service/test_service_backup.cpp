// A backup of a running service while clients send, put back and started:
// every message acknowledged before the backup began is there, with its id,
// and so are the pictures. On SQLite through `kestrune-service backup` and
// `restore`; on PostgreSQL through pg_dump and pg_restore, as the manual says.
#include "devsupport/serviceprocess.h"

#include <httplib.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The clients form a ring: client i writes to (i + 1) % 8, so client 7 writes to client 0. With
// more than two clients no pair writes both ways, so the history between neighbours holds one
// sender's messages and can be compared with that sender's list alone.
constexpr int kClients = 8;
constexpr int kSentBeforeBackup = 15; // each client's acknowledged sends before the backup starts
constexpr int kSentAfterBackup = 5;   // and after it ended
constexpr int kToolTimeoutMs = 60000;
constexpr std::chrono::seconds kReadTimeout{30};
constexpr auto kPoll = std::chrono::milliseconds(5);
const std::string kPassword = "backup password";

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string userName(int index) { return "saver" + std::to_string(index); }

// Gives the same 3008 bytes on each call: 8 of header, then 3000 counting 0 to 252 over and over.
// The upload and the final comparison can therefore call it separately. Zero bytes occur in it, so
// it must travel with its length, never as a C string.
QByteArray png()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i % 253);
    return bytes;
}

// A signed-in client on its own connection.
struct Client
{
    Client(const QUrl& base, int index) : http(base.host().toStdString(), base.port()), name(userName(index))
    {
        http.set_keep_alive(true);
        http.set_read_timeout(kReadTimeout);
    }
    // With registerFirst the account is made first. The restored service is asked without it, so a
    // login there succeeds only if the account and its password came through the backup.
    bool signIn(bool registerFirst)
    {
        const std::string credentials =
            compact({{"username", QString::fromStdString(name)}, {"password", QString::fromStdString(kPassword)}});
        if (registerFirst) {
            const auto registered = http.Post("/api/auth/register", credentials, "application/json");
            if (!registered || registered->status != 201)
                return false;
        }
        const auto login = http.Post("/api/auth/login", credentials, "application/json");
        if (!login || login->status != 200)
            return false;
        // Only the part before the first ';' goes back to the server: "a=b; Path=/" becomes "a=b".
        // Without a ';', find gives npos and substr keeps the whole value.
        const std::string setCookie = login->get_header_value("Set-Cookie");
        headers = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
        return true;
    }
    httplib::Client http;
    std::string name;
    httplib::Headers headers;
};

// One send the service answered with 201. The time is taken after the answer arrived, so a time
// before the backup's start means the client had its acknowledgement by then.
struct Acknowledged
{
    std::string text;
    std::string id;
    Clock::time_point at;
};

// Runs a tool to its end; its output on failure.
bool runTool(const QString& program, const QStringList& arguments, QString* output)
{
    // A tool that cannot start, runs past the timeout, crashes or exits with another code than 0
    // gives false. The channels are merged so that what it wrote to stderr lands in output too,
    // which is filled on success as well.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    const bool finished = tool.waitForFinished(kToolTimeoutMs);
    *output = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
              + QString::fromUtf8(tool.readAll());
    return finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// pg_dump and pg_restore of the newest PostgreSQL installed, as the test server's.
QString postgresTool(const QString& name)
{
    // The directory from the environment is searched first, then the installed versions from high
    // to low, and the search path last. Versions compare as numbers, since as text "9" would come
    // before "16". An empty result means the tool was found nowhere.
    QStringList dirs;
    if (qEnvironmentVariableIsSet("KESTRUNE_PG_BIN"))
        dirs << qEnvironmentVariable("KESTRUNE_PG_BIN");
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : versions)
        dirs << QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
    const QString found = QStandardPaths::findExecutable(name, dirs);
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

} // namespace

class TestServiceBackup : public QObject
{
    Q_OBJECT

private slots:
    void backupWhileClientsSendKeepsWhatWasAcknowledged();
};

void TestServiceBackup::backupWhileClientsSendKeepsWhatWasAcknowledged()
{
    QTemporaryDir scratch;
    ServiceProcess service;
    // The burst is set far above what the clients send during the test. A send refused for its
    // rate would not be a 201, and the sending threads count that as a fault and end.
    service.setExtraArguments({QStringLiteral("--test-send-burst"), QStringLiteral("100000")});
    QVERIFY2(service.start(), qPrintable(service.errorString()));

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>(service.baseUrl(), i));
        QVERIFY(clients.back()->signIn(true));
    }
    httplib::MultipartFormDataItems avatar{{"avatar", png().toStdString(), "avatar.png", "image/png"}};
    // Uploaded before the threads start, because client 0's connection belongs to its thread from
    // then on, and because the picture has to exist before the backup begins.
    const auto uploaded = clients.front()->http.Post("/api/profile/avatar/upload", clients.front()->headers, avatar);
    QVERIFY(uploaded && uploaded->status == 200);

    // Every client sends to the next one along until told to stop.
    std::atomic<bool> stop = false;
    // The threads only count their failures, and the main thread checks the number after joining
    // them. Its waiting loops look at it too: a thread that met a fault has returned, so its count
    // would never reach the awaited value.
    std::atomic<int> faults = 0;
    // Sized once, since atomics can be neither copied nor moved. The counts are what the main
    // thread may read while sending goes on. The lists in acknowledged have no lock: thread i
    // alone appends to list i, and they are read only after the join.
    std::vector<std::atomic<int>> counts(kClients);
    std::vector<std::vector<Acknowledged>> acknowledged(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            Client& client = *clients[static_cast<std::size_t>(i)];
            const QString peer = QString::fromStdString(userName((i + 1) % kClients));
            for (int k = 0; !stop.load(); ++k) {
                const std::string text = client.name + "-" + std::to_string(k);
                const auto sent =
                    client.http.Post("/api/chat/send", client.headers,
                                     compact({{"to", peer}, {"text", QString::fromStdString(text)}, {"encrypted", 0}}),
                                     "application/json");
                if (!sent || sent->status != 201) {
                    ++faults;
                    return;
                }
                const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(sent->body)).object();
                // Recorded before the count goes up. A main thread that sees a count of 15 can
                // rely on 15 acknowledgements whose times were already taken, and so on the start
                // time it takes next.
                acknowledged[static_cast<std::size_t>(i)].push_back(
                    {text, answer.value(QStringLiteral("id")).toString().toStdString(), Clock::now()});
                ++counts[static_cast<std::size_t>(i)];
            }
        });
    }
    const auto everyClientSent = [&](int atLeast) {
        for (const auto& count : counts) {
            if (count.load() < atLeast)
                return false;
        }
        return true;
    };
    while (!everyClientSent(kSentBeforeBackup) && faults.load() == 0)
        std::this_thread::sleep_for(kPoll);

    // Taken only after each client has its 15 acknowledgements, which makes them the messages the
    // backup must hold. Later ones may or may not be in it.
    const Clock::time_point backupStart = Clock::now();
    QString output;
    bool backedUp = false;
    const QString backup = scratch.filePath(QStringLiteral("backup"));
    if (ServiceProcess::usesPostgres())
        backedUp = runTool(postgresTool(QStringLiteral("pg_dump")),
                           {QStringLiteral("--format=custom"), QStringLiteral("--file"), backup, service.databaseUrl()},
                           &output);
    else
        backedUp = runTool(
            ServiceProcess::executablePath(),
            {QStringLiteral("backup"), QStringLiteral("--data"), service.dataDir(), QStringLiteral("--to"), backup},
            &output);
    // The service went on serving meanwhile.
    std::vector<int> countsAtEnd;
    // Read after the tool has ended, so this bounds what the backup can hold of each sender. A
    // client has one send under way at a time, so at most one message can be stored but not yet
    // counted; the size check at the end allows for that one.
    for (const auto& count : counts)
        countsAtEnd.push_back(count.load());
    // Based on the highest count, so that each client sends at least five more. With counts of 40
    // and 37 both must reach 45, and the slower one sends eight.
    const int extra = *std::max_element(countsAtEnd.begin(), countsAtEnd.end()) + kSentAfterBackup;
    while (!everyClientSent(extra) && faults.load() == 0)
        std::this_thread::sleep_for(kPoll);
    // The threads are stopped and joined before the first check that can fail. QVERIFY returns
    // from the function, and destroying a thread that is still joinable ends the whole process.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY2(backedUp, qPrintable(output));
    QCOMPARE(faults.load(), 0);
    QVERIFY(service.stop());

    // Put back into a new place and started there.
    ServiceProcess restored;
    const QString restoredDir = scratch.filePath(QStringLiteral("restored"));
    if (ServiceProcess::usesPostgres()) {
        QString error;
        const QString url = ServiceProcess::createTestDatabase(&error);
        QVERIFY2(!url.isEmpty(), qPrintable(error));
        QVERIFY2(runTool(postgresTool(QStringLiteral("pg_restore")),
                         {QStringLiteral("--no-owner"), QStringLiteral("--dbname"), url, backup}, &output),
                 qPrintable(output));
        restored.setDatabaseUrl(url);
    } else {
        QVERIFY2(runTool(ServiceProcess::executablePath(),
                         {QStringLiteral("restore"), QStringLiteral("--from"), backup, QStringLiteral("--data"),
                          restoredDir},
                         &output),
                 qPrintable(output));
    }
    QVERIFY2(restored.start(ServiceProcess::usesPostgres() ? QString() : restoredDir),
             qPrintable(restored.errorString()));

    // Counts the messages really compared, so that the test cannot pass by comparing none.
    int before = 0;
    for (int i = 0; i < kClients; ++i) {
        Client reader(restored.baseUrl(), i);
        QVERIFY(reader.signIn(false));
        const auto history = reader.http.Get("/api/chat/history/" + userName((i + 1) % kClients), reader.headers);
        QVERIFY(history && history->status == 200);
        // Keyed by text, which is unique per message, as in "saver3-12": the sender's name and its
        // running number.
        std::map<std::string, std::string> stored;
        for (const QJsonValue& item : QJsonDocument::fromJson(QByteArray::fromStdString(history->body)).array()) {
            const QJsonObject message = item.toObject();
            stored[message.value(QStringLiteral("text")).toString().toStdString()] =
                message.value(QStringLiteral("id")).toString().toStdString();
        }
        for (const Acknowledged& ack : acknowledged[static_cast<std::size_t>(i)]) {
            // A client's acknowledgements are in the order of its sends and their times never go
            // back, so the first one at or after the start ends the search.
            if (ack.at >= backupStart)
                break;
            ++before;
            const auto found = stored.find(ack.text);
            QVERIFY2(found != stored.end(), ("lost: " + ack.text).c_str());
            QCOMPARE(found->second, ack.id);
        }
        // Nothing the backup could not have seen: every stored message was acknowledged.
        QVERIFY(static_cast<int>(stored.size()) <= countsAtEnd[static_cast<std::size_t>(i)] + 1);
    }
    // 8 clients with 15 sends each make at least 120 messages that had to be found.
    QVERIFY(before >= kClients * kSentBeforeBackup);
    Client owner(restored.baseUrl(), 0);
    QVERIFY(owner.signIn(false));
    const auto served = owner.http.Get("/api/users/" + userName(0) + "/avatar", owner.headers);
    QVERIFY(served && served->status == 200);
    QCOMPARE(QByteArray::fromStdString(served->body), png());
    QVERIFY(restored.stop());
}

QTEST_GUILESS_MAIN(TestServiceBackup)
#include "test_service_backup.moc"
