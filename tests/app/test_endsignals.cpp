// Asked to end by a signal, the client ends as a quit does: the signal is
// turned into a call on the event loop, and once gone the default comes back.
#include "app/endsignals.h"

#include <QTest>

#include <csignal>

class TestEndSignals : public QObject
{
    Q_OBJECT

private slots:
    void aSignalBecomesACallOnTheLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void aSignalBecomesACallOnTheLoop()
    {
        QFETCH(int, signal);
        int calls = 0;
        EndSignals ending([&calls] { ++calls; });
        QVERIFY(ending.installed());
        // A second one at the same time has nothing to take.
        QVERIFY(!EndSignals([] {}).installed());
        QVERIFY(std::raise(signal) == 0);
        // Not in the handler: on the loop, once.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestEndSignals)
#include "test_endsignals.moc"
