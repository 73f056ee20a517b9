// The service as a process: its start line, address rules, clean stops,
// restarts on the same data and HTTPS.
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// Limit in milliseconds for a single wait on a child process. It applies to each call anew, not to
// a whole test.
constexpr int kWaitMs = 15000;
}

// Starts the real executable and judges it from outside, by its output, exit code and HTTP
// answers. Two tests drive a bare QProcess, because they check the exact output or a start that
// must fail; the others use ServiceProcess, which finds the address and keeps the data directory
// between runs. ServiceClient plays the users, each instance with its own session. The restart
// tests write through one run, end it cleanly or by SIGKILL, start again on the same data and
// compare what comes back.
class TestServiceProcess : public QObject
{
    Q_OBJECT

private slots:
    void printsOneListeningLine_data();
    void printsOneListeningLine();
    void refusesBadStarts_data();
    void refusesBadStarts();
    void restartKeepsEverything();
    void acknowledgedSendsSurviveAKill();
    void reportsHowCommitsReachTheDisk_data();
    void reportsHowCommitsReachTheDisk();
    void servesHttps();
};

// Both ways of asking for an end, a service manager's SIGTERM and Ctrl+C's SIGINT, must lead to
// the same clean exit.
void TestServiceProcess::printsOneListeningLine_data()
{
    QTest::addColumn<int>("stopSignal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestServiceProcess::printsOneListeningLine()
{
    QFETCH(int, stopSignal);
    QTemporaryDir data;
    QProcess process;
    // Port 0 lets the system pick a free port, so test runs do not collide; the start line is then
    // the only place to learn it.
    process.start(ServiceProcess::executablePath(),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data.path()});
    QVERIFY(process.waitForStarted(kWaitMs));
    QByteArray out;
    // Output can arrive in pieces, so it is collected until a newline. A failed wait also ends the
    // loop, and the match below then reports what came.
    while (!out.contains('\n') && process.waitForReadyRead(kWaitMs))
        out += process.readAllStandardOutput();
    const QRegularExpression line(QStringLiteral("^listening on http://127\\.0\\.0\\.1:([0-9]+)\n$"));
    const auto match = line.match(QString::fromUtf8(out));
    QVERIFY2(match.hasMatch(), out.constData());
    QVERIFY(match.captured(1).toInt() > 0); // the real port, not 0

    // The client connects at once, without retries: when the line appears, the port must already
    // accept requests.
    ServiceClient client(QUrl(QStringLiteral("http://127.0.0.1:") + match.captured(1)));
    QCOMPARE(client.registerUser(QStringLiteral("alice")).status, 201);

    ::kill(static_cast<pid_t>(process.processId()), stopSignal);
    QVERIFY(process.waitForFinished(kWaitMs));
    // A process that the signal itself killed would report CrashExit. A normal exit with code 0
    // shows that the service caught the signal and shut down.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The loop above has already taken the start line, so this holds only what was printed after
    // it.
    QCOMPARE(process.readAllStandardOutput(), QByteArray()); // nothing after the one line
}

void TestServiceProcess::refusesBadStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A piece of the error text that must appear on standard error, so that a start refused for
    // some other reason does not pass.
    QTest::addColumn<QString>("reason");
    QTest::newRow("plain HTTP on all addresses") << QStringList{"--listen", "0.0.0.0:0"} << "non-loopback";
    QTest::newRow("plain HTTP on a LAN address") << QStringList{"--listen", "192.168.1.10:0"} << "non-loopback";
    // The main listener is on loopback and fine by itself, which leaves the metrics address as the
    // cause.
    QTest::newRow("plain-HTTP metrics on all addresses")
        << QStringList{"--listen", "127.0.0.1:0", "--metrics-listen", "0.0.0.0:0"} << "non-loopback";
    QTest::newRow("trusted proxy without its header")
        << QStringList{"--listen", "127.0.0.1:0", "--trusted-proxy", "127.0.0.5"} << "--proxy-header";
    QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << "HOST:PORT";
    // Ports end at 65535. 70000 must be refused, not wrapped round to 4464.
    QTest::newRow("port out of range") << QStringList{"--listen", "127.0.0.1:70000"} << "HOST:PORT";
    QTest::newRow("certificate without key")
        << QStringList{"--listen", "127.0.0.1:0", "--tls-cert", "c.pem"} << "go together";
    QTest::newRow("unknown option") << QStringList{"--listen", "127.0.0.1:0", "--verbose"} << "unknown option";
    // These options are well formed; the start fails only when the files are to be loaded.
    QTest::newRow("missing certificate file")
        << QStringList{"--listen", "127.0.0.1:0", "--tls-cert", "/nonexistent/c.pem", "--tls-key", "/nonexistent/k.pem"}
        << "TLS";
}

void TestServiceProcess::refusesBadStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir data;
    QProcess process;
    // A valid data directory is added to every row, so that a missing --data is not what stops the
    // service.
    process.start(ServiceProcess::executablePath(), arguments + QStringList{QStringLiteral("--data"), data.path()});
    // A service that wrongly accepted the arguments would keep running, and this wait would time
    // out.
    QVERIFY(process.waitForFinished(kWaitMs));
    QVERIFY(process.exitCode() != 0);
    // No start line may appear: whoever waits for it would take the service as running.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains(reason.toUtf8()), err.constData());
}

void TestServiceProcess::restartKeepsEverything()
{
    ServiceProcess service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    ServiceClient alice(service.baseUrl());
    ServiceClient bob(service.baseUrl());
    QCOMPARE(alice.registerUser(QStringLiteral("alice")).status, 201);
    QCOMPARE(alice.login(QStringLiteral("alice"), ServiceClient::kPassword, true).status, 200);
    QVERIFY(bob.signUpAndIn(QStringLiteral("bob")));
    // Kept outside the client, so that the same session can be presented to the second run.
    const QByteArray aliceCookie = alice.sessionCookie();

    QCOMPARE(alice.postJson(QStringLiteral("/api/profile/update"), {{"bio", "kept"}}).status, 200);
    // The eight-byte PNG signature and 100 filler bytes. The content is compared byte for byte
    // after the restart.
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
    QCOMPARE(alice.postMultipart(QStringLiteral("/api/profile/avatar/upload"), "avatar", "a.png", "image/png", picture)
                 .status,
             200);
    const HttpReply group = alice.postJson(QStringLiteral("/api/groups"), {{"name", "Kvar"}});
    QCOMPARE(group.status, 201);
    constexpr int kMessages = 50;
    for (int i = 0; i < kMessages; ++i) {
        const QJsonObject body{{"to", "bob"}, {"text", QStringLiteral("message %1").arg(i)}, {"encrypted", 0}};
        QCOMPARE(alice.postJson(QStringLiteral("/api/chat/send"), body).status, 201);
    }
    // Taken from bob's side but compared with alice's view after the restart, so both sides must
    // also get the same bytes for one conversation.
    const QByteArray historyBefore = bob.get(QStringLiteral("/api/chat/history/alice")).body;

    QVERIFY2(service.stop(), qPrintable(service.errorString()));
    QCOMPARE(service.exitCode(), 0);
    QVERIFY2(service.start(service.dataDir()), qPrintable(service.errorString()));
    // The second run may listen on another port, so the old address can no longer be used.
    alice.setBaseUrl(service.baseUrl());
    alice.setSessionCookie(aliceCookie); // the remembered session outlives the restart

    // No login comes before this request; the 200 rests on the old cookie alone.
    const HttpReply me = alice.get(QStringLiteral("/api/me"));
    QVERIFY2(me.status == 200, me.describe());
    QCOMPARE(me.object().value(QStringLiteral("bio")).toString(), QStringLiteral("kept"));
    QCOMPARE(alice.get(QStringLiteral("/api/users/alice/avatar")).body, picture);
    QCOMPARE(alice.get(QStringLiteral("/api/groups")).array().size(), 1);
    const HttpReply history = alice.get(QStringLiteral("/api/chat/history/bob"));
    QCOMPARE(history.array().size(), kMessages);
    QCOMPARE(history.body, historyBefore);
    // 409 means the name is still taken: the account itself was kept, not just its messages.
    QCOMPARE(alice.registerUser(QStringLiteral("bob")).status, 409);
    // A new client without a cookie, so the stored password has to work again as well.
    QCOMPARE(ServiceClient(service.baseUrl()).login(QStringLiteral("bob")).status, 200);
    QVERIFY(service.stop());
}

void TestServiceProcess::acknowledgedSendsSurviveAKill()
{
    ServiceProcess service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const QUrl base = service.baseUrl();
    ServiceClient alice(base);
    QVERIFY(alice.signUpAndIn(QStringLiteral("alice")));
    QCOMPARE(ServiceClient(base).registerUser(QStringLiteral("bob")).status, 201);
    constexpr int kMessages = 20;
    QStringList ids;
    for (int i = 0; i < kMessages; ++i) {
        const QJsonObject body{{"to", "bob"}, {"text", QStringLiteral("kept %1").arg(i)}, {"encrypted", 0}};
        // The 201 is the promise under test: once it has been received, the message must survive
        // whatever happens to the process.
        const HttpReply sent = alice.postJson(QStringLiteral("/api/chat/send"), body);
        QVERIFY2(sent.status == 201, sent.describe());
        ids << sent.object().value(QStringLiteral("id")).toString();
    }
    // No clean stop: the service dies the moment the last answer is in.
    ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the service had no chance to flush or close anything, and
    // stop() reports the unclean end.
    QVERIFY(!service.stop()); // it did not end cleanly

    // The same data directory, or the same PostgreSQL database.
    QVERIFY2(service.start(service.dataDir()), qPrintable(service.errorString()));
    ServiceClient reader(service.baseUrl());
    QCOMPARE(reader.login(QStringLiteral("bob")).status, 200);
    QStringList stored;
    for (const QJsonValue& item : reader.get(QStringLiteral("/api/chat/history/alice")).array())
        stored << item.toObject().value(QStringLiteral("id")).toString();
    // Equal lists mean that no message was lost or stored twice and that the order of sending was
    // kept.
    QCOMPARE(stored, ids);
    QVERIFY(service.stop());
}

void TestServiceProcess::reportsHowCommitsReachTheDisk_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");
    // The backend decides which durability setting exists to be reported, so each one brings its
    // own rows.
    if (ServiceProcess::usesPostgres()) {
        QTest::newRow("default") << QStringList()
                                 << QByteArray("kestrune-service: database postgresql synchronous_commit=on");
        QTest::newRow("benchmark comparison")
            << QStringList{QStringLiteral("--test-synchronous-normal")}
            << QByteArray("kestrune-service: database postgresql synchronous_commit=off");
        // Without this return the SQLite rows would be added too and fail on PostgreSQL.
        return;
    }
    // A send is acknowledged only after its commit is on disk...
    QTest::newRow("default") << QStringList()
                             << QByteArray("kestrune-service: database journal_mode=wal synchronous=full\n");
    // ...and the line reports what the connection really runs with.
    QTest::newRow("benchmark comparison")
        << QStringList{QStringLiteral("--test-synchronous-normal")}
        << QByteArray("kestrune-service: database journal_mode=wal synchronous=normal\n");
}

void TestServiceProcess::reportsHowCommitsReachTheDisk()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);
    ServiceProcess service;
    // The arguments must be set before start(), which launches the process with them.
    service.setExtraArguments(arguments);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QVERIFY2(service.log().contains(line), service.log().constData());
    QVERIFY(service.stop());
}

void TestServiceProcess::servesHttps()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // The certificate is made on the spot, so without the command there is nothing to serve HTTPS
    // with, and the test is skipped rather than failed.
    if (openssl.isEmpty())
        QSKIP("the openssl command is not installed");
    QTemporaryDir tls;
    const QString cert = tls.filePath(QStringLiteral("cert.pem"));
    const QString key = tls.filePath(QStringLiteral("key.pem"));
    QProcess make;
    // The client connects by IP address, so the certificate needs that address as a
    // subjectAltName. -nodes leaves the key without a passphrase, which nobody could type in here.
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(make.waitForFinished(kWaitMs));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QCOMPARE(service.baseUrl().scheme(), QStringLiteral("https"));

    ServiceClient client(service.baseUrl());
    // The certificate is self-signed and thus its own issuer, so adding it as a CA is enough for
    // verification to succeed.
    client.addCaCertificates(QSslCertificate::fromPath(cert));
    QCOMPARE(client.registerUser(QStringLiteral("alice")).status, 201);
    const HttpReply login = client.login(QStringLiteral("alice"));
    QVERIFY2(login.status == 200, login.describe());
    // Secure keeps browsers from sending the session cookie over plain HTTP.
    QVERIFY(login.header("Set-Cookie").contains("; Secure"));
    // Reading the name back shows that the cookie set over HTTPS is also accepted on the next
    // request.
    QCOMPARE(client.get(QStringLiteral("/api/me")).object().value(QStringLiteral("username")).toString(),
             QStringLiteral("alice"));

    // Without trusting the certificate the TLS handshake fails.
    ServiceClient stranger(service.baseUrl());
    // Status 0 stands for no HTTP answer at all, as opposed to an error status from the service.
    QCOMPARE(stranger.get(QStringLiteral("/api/me")).status, 0);
    // The failed handshake must not have harmed the service: it still stops cleanly.
    QVERIFY(service.stop());
}

QTEST_GUILESS_MAIN(TestServiceProcess)
#include "test_service_process.moc"
