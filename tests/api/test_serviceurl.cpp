#include "serviceurl.h"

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
        QTest::newRow("http loopback v4 range") << "http://127.10.0.3:1" << true;
        QTest::newRow("http localhost") << "http://localhost:5000" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:5000" << true;
        QTest::newRow("http remote host") << "http://chat.example.org" << false;
        QTest::newRow("http private address") << "http://192.168.1.2:80" << false;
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
        QCOMPARE(reason.isEmpty(), accepted);
    }

    void environmentOverridesBuildTimeValue()
    {
        qputenv("KESTRUNE_SERVICE_URL", "http://127.0.0.1:9999/");
        QCOMPARE(ServiceUrl::origin(), QStringLiteral("http://127.0.0.1:9999"));
        qunsetenv("KESTRUNE_SERVICE_URL");
        QCOMPARE(ServiceUrl::origin(), ServiceUrl::buildTimeOrigin());
        QVERIFY(ServiceUrl::isAcceptable(ServiceUrl::buildTimeOrigin()));
    }
};

QTEST_GUILESS_MAIN(TestServiceUrl)
#include "test_serviceurl.moc"
