/*
 * Checks which service addresses are accepted, how refused ones are classified and which address
 * the client starts with. Plain http passes for loopback hosts only, while https passes for other
 * hosts as long as the address is a bare origin. Two tables put addresses through the yes-or-no
 * call with its reason and through the call that names the problem. The remaining tests follow the
 * order environment, last used address, build-time address. They share the process-wide variable
 * KESTRUNE_SERVICE_URL, so each sets it before the call and unsets it afterwards.
 */
#include "api/serviceurl.h"

#include <QTest>

class TestServiceUrl : public QObject
{
    Q_OBJECT

private slots:
    void acceptance_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https host") << "https://api.kestrune.example" << true;
        QTest::newRow("https with port") << "https://chat.example.org:8443" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080" << true;
        // Loopback is all of 127.x.x.x, not just 127.0.0.1.
        QTest::newRow("http loopback v4 range") << "http://127.10.0.3:1" << true;
        QTest::newRow("http localhost") << "http://localhost:5000" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:5000" << true;
        QTest::newRow("http remote host") << "http://chat.example.org" << false;
        // A private network address is still another machine, so plain http is refused there as
        // for a public host.
        QTest::newRow("http private address") << "http://192.168.1.2:80" << false;
        // The host has to match as a whole; beginning with "localhost" is not enough.
        QTest::newRow("http localhost lookalike") << "http://localhost.example.org" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("with a path") << "https://example.org/api" << false;
        QTest::newRow("not a url") << "not a url" << false;
        QTest::newRow("empty") << "" << false;
    }
    void acceptance()
    {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        QString reason;
        QCOMPARE(ServiceUrl::isAcceptable(origin, &reason), accepted);
        // A reason is given exactly when the address is refused, and it stays empty on acceptance.
        QCOMPARE(reason.isEmpty(), accepted);
    }

    void problems_data()
    {
        QTest::addColumn<QString>("origin");
        // Held as int, so the enum needs no meta-type declaration of its own and a failed
        // comparison prints the number.
        QTest::addColumn<int>("problem");
        QTest::addColumn<bool>("localPlain");
        QTest::newRow("https") << "https://chat.example.org" << int(ServiceUrl::Problem::None) << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8443" << int(ServiceUrl::Problem::None) << true;
        // The scheme is matched without regard to case.
        QTest::newRow("http localhost") << "HTTP://localhost:8443" << int(ServiceUrl::Problem::None) << true;
        QTest::newRow("http remote") << "http://chat.example.org" << int(ServiceUrl::Problem::PlainRemote) << false;
        QTest::newRow("path") << "https://chat.example.org/api" << int(ServiceUrl::Problem::NotOrigin) << false;
        QTest::newRow("user") << "https://bob@chat.example.org" << int(ServiceUrl::Problem::NotOrigin) << false;
        // A loopback host excuses only http. Another scheme there is NotHttps, whereas http to a
        // remote host has its own value, PlainRemote.
        QTest::newRow("scheme") << "ws://127.0.0.1" << int(ServiceUrl::Problem::NotHttps) << false;
        QTest::newRow("no scheme") << "chat example" << int(ServiceUrl::Problem::Invalid) << false;
    }
    void problems()
    {
        QFETCH(QString, origin);
        QFETCH(int, problem);
        QFETCH(bool, localPlain);
        QCOMPARE(int(ServiceUrl::check(origin)), problem);
        QCOMPARE(ServiceUrl::isLocalPlainHttp(origin), localPlain);
    }

    void startOriginPrefersEnvironmentThenLastUsed_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("lastUsed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("environment wins") << QByteArray("http://127.0.0.1:9/") << "https://chat.example.org"
                                          << "http://127.0.0.1:9";
        QTest::newRow("last used") << QByteArray() << "https://chat.example.org/"
                                   << "https://chat.example.org";
        // A remembered address that the rules refuse is passed over without an error, and the
        // build-time one takes its place.
        QTest::newRow("a refused last address")
            << QByteArray() << "http://chat.example.org" << ServiceUrl::buildTimeOrigin();
        QTest::newRow("nothing") << QByteArray() << QString() << ServiceUrl::buildTimeOrigin();
    }
    void startOriginPrefersEnvironmentThenLastUsed()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, lastUsed);
        QFETCH(QString, expected);
        // On Unix an empty value leaves the variable set but empty. The rows with no environment
        // expect that to count as not given.
        qputenv("KESTRUNE_SERVICE_URL", environment);
        QCOMPARE(ServiceUrl::startOrigin(lastUsed), expected);
        qunsetenv("KESTRUNE_SERVICE_URL");
    }

    void environmentOverridesBuildTimeValue()
    {
        qputenv("KESTRUNE_SERVICE_URL", "http://127.0.0.1:9999/");
        QCOMPARE(ServiceUrl::origin(), QStringLiteral("http://127.0.0.1:9999"));
        qunsetenv("KESTRUNE_SERVICE_URL");
        QCOMPARE(ServiceUrl::origin(), ServiceUrl::buildTimeOrigin());
        // The built-in address must itself pass the rules, or a client without any setting could
        // not start.
        QVERIFY(ServiceUrl::isAcceptable(ServiceUrl::buildTimeOrigin()));
    }
};

QTEST_GUILESS_MAIN(TestServiceUrl)
#include "test_serviceurl.moc"
