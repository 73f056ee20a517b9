// The client speaks TLS 1.3 or nothing: against the local service run with a
// throwaway certificate a 1.3 handshake succeeds, while a server that offers
// at most TLS 1.2, or a certificate the client does not trust, is refused with
// a text that says so.
#include "api/apiclient.h"
#include "devsupport/serviceprocess.h"
#include "tests/support/isolatedappdata.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString kPassword = QStringLiteral("correct horse battery");
// One day is enough, as initTestCase() makes a new certificate for each run.
constexpr int kCertificateDays = 1;

// A TLS server on loopback that offers nothing newer than TLS 1.2.
class Tls12OnlyServer : public QTcpServer
{
public:
    Tls12OnlyServer(const QSslCertificate& certificate, const QSslKey& key) : certificate_(certificate), key_(key) { }

protected:
    // Replaces the plain socket that QTcpServer would create by one that takes the server's side
    // of the handshake. The socket is not queued as a pending connection; it only has the server
    // as parent.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Names this one version and not a minimum, so there is nothing newer to agree on. The
        // configuration must be in place before startServerEncryption().
        configuration.setProtocol(QSsl::TlsV1_2);
        configuration.setLocalCertificate(certificate_);
        configuration.setPrivateKey(key_);
        socket->setSslConfiguration(configuration);
        // Frees each socket when its peer leaves; one still connected goes with the server, its
        // parent.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate_;
    QSslKey key_;
};
} // namespace

// initTestCase() makes one certificate and key, and both kinds of server use them. The rows of
// handshake() therefore differ only in the protocol offered and in whether the client trusts the
// certificate.
class TestApiTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void handshake_data();
    void handshake();

private:
    QTemporaryDir dir_;
    QString certPath_;
    QString keyPath_;
    QSslCertificate certificate_;
    QSslKey key_;
    IsolatedAppData appData_;
};

void TestApiTls::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(appData_.isValid());
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // A skip in initTestCase() leaves out the whole class, since each row needs the certificate.
    if (openssl.isEmpty())
        QSKIP("the openssl command is not installed");
    QVERIFY(dir_.isValid());
    certPath_ = dir_.filePath(QStringLiteral("cert.pem"));
    keyPath_ = dir_.filePath(QStringLiteral("key.pem"));
    QProcess process;
    // The client connects to an IP address, so the certificate must name it as an IP entry.
    // "-nodes" leaves the key unencrypted, because it is read below without a passphrase.
    process.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath_, "-out", certPath_,
                            "-days", QString::number(kCertificateDays), "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1"});
    QVERIFY(process.waitForFinished());
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath_);
    QCOMPARE(certificates.size(), 1);
    certificate_ = certificates.first();
    QFile keyFile(keyPath_);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    key_ = QSslKey(&keyFile, QSsl::Rsa);
    QVERIFY(!key_.isNull());
}

// Runs after each row, failed ones included, so one row's address does not carry over to the next.
void TestApiTls::cleanup() { qunsetenv("KESTRUNE_SERVICE_URL"); }

void TestApiTls::handshake_data()
{
    QTest::addColumn<bool>("tls12Only");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("accepted");
    // The toolkit's (or the TLS library's) words for why the handshake failed.
    QTest::addColumn<QString>("reason");
    QTest::newRow("service, TLS 1.3, trusted") << false << true << true << QString();
    QTest::newRow("service, TLS 1.3, untrusted certificate") << false << false << false << QStringLiteral("untrusted");
    // The certificate is trusted here, which leaves the protocol version as the only ground for
    // refusal.
    QTest::newRow("server limited to TLS 1.2") << true << true << false << QStringLiteral("protocol version");
}

void TestApiTls::handshake()
{
    QFETCH(bool, tls12Only);
    QFETCH(bool, trusted);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);

    // Both servers are built for each row, but only the chosen one starts to listen. Its address
    // is put in the environment before the client is made.
    ServiceProcess service;
    Tls12OnlyServer oldServer(certificate_, key_);
    if (tls12Only) {
        QVERIFY(oldServer.listen(QHostAddress::LocalHost));
        qputenv("KESTRUNE_SERVICE_URL", QByteArray("https://127.0.0.1:") + QByteArray::number(oldServer.serverPort()));
    } else {
        service.setExtraArguments({"--tls-cert", certPath_, "--tls-key", keyPath_});
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QVERIFY(service.baseUrlString().startsWith(QLatin1String("https://")));
        qputenv("KESTRUNE_SERVICE_URL", service.baseUrlString().toUtf8());
    }

    ApiClient api;
    if (trusted)
        api.addCaCertificateForTests(certificate_);
    QSignalSpy succeeded(&api, &ApiClient::registerSucceeded);
    QSignalSpy failed(&api, &ApiClient::registerFailed);
    api.registerAccount(QStringLiteral("tlsuser"), kPassword);
    // Waits for either signal, so an unexpected outcome ends the wait early and fails in the
    // checks below.
    QVERIFY(QTest::qWaitFor([&] { return succeeded.count() + failed.count() > 0; }));
    if (accepted) {
        QCOMPARE(succeeded.count(), 1);
        return;
    }
    QCOMPARE(failed.count(), 1);
    const QString message = failed.first().first().toString();
    // Takes the fixed text before the placeholder: "Refused: %1" would give "Refused: ". The
    // reason that fills the placeholder is checked separately.
    const QString expectedStart = ApiClient::RefusalTexts().tlsRefused.section(QLatin1String("%1"), 0, 0);
    QVERIFY2(message.startsWith(expectedStart), qPrintable(message));
    QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestApiTls)
#include "test_apitls.moc"
