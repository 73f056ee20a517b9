// Two installations talking end to end: the real local service on a free
// loopback port and two client processes, each with its own data home (its own
// device identifier and key pair), driven through their real windows offscreen.
#include "devsupport/serviceprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 60000;
// Time for the catch-up after a hint to end, and an idle stretch longer than
// two ticks of the window's 3 s refresh timer.
constexpr int kSettleMs = 1000;
constexpr int kIdleMs = 7000;
const QString kPassword = QStringLiteral("correct horse battery");

// One client process and its private data home.
class Client
{
public:
    bool start(const QString& serviceUrl, QString* error)
    {
        if (!home_.isValid()) {
            *error = QStringLiteral("no temporary home");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KESTRUNE_SERVICE_URL"), serviceUrl);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(home_.filePath(QStringLiteral("stderr.log")));
        process_.start(QStringLiteral(KESTRUNE_E2E_CLIENT), {});
        if (!process_.waitForStarted()) {
            *error = process_.errorString();
            return false;
        }
        return true;
    }

    // Sends one command and returns the client's one-line answer.
    QString ask(const QString& command)
    {
        process_.write(command.toUtf8() + '\n');
        while (!process_.canReadLine()) {
            if (process_.state() != QProcess::Running || !process_.waitForReadyRead(kAnswerTimeoutMs))
                return QStringLiteral("fail no answer (client log: %1)").arg(QString::fromUtf8(log()));
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    void quit()
    {
        if (process_.state() == QProcess::Running) {
            process_.write("quit\n");
            if (!process_.waitForFinished(kAnswerTimeoutMs))
                process_.kill();
        }
    }

    QByteArray log() const
    {
        QFile file(home_.filePath(QStringLiteral("stderr.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(2000) : QByteArray();
    }

    ~Client() { quit(); }

private:
    QTemporaryDir home_;
    QProcess process_;
};

// Every file of the service's data directory (database, write-ahead log, uploads).
QByteArray allServiceBytes(const QString& dataDir)
{
    QByteArray bytes;
    QDir dir(dataDir);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void twoInstallationsExchangeEncryptedMessages()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));

        Client alice;
        Client bob;
        QString error;
        QVERIFY2(alice.start(service.baseUrlString(), &error), qPrintable(error));
        QVERIFY2(bob.start(service.baseUrlString(), &error), qPrintable(error));

        QCOMPARE(bob.ask(QStringLiteral("register bob ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("register alice ") + kPassword), QStringLiteral("ok"));

        const QString hello = QStringLiteral("Hej Bob 👋 — 1");
        QCOMPARE(alice.ask(QStringLiteral("search bo")), QStringLiteral("ok 1"));
        QCOMPARE(alice.ask(QStringLiteral("pick bob")), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("send ") + hello), QStringLiteral("ok"));
        // The author reads her own message through the copy sealed for her device.
        QCOMPARE(alice.ask(QStringLiteral("bubble own ") + hello), QStringLiteral("ok"));

        QCOMPARE(bob.ask(QStringLiteral("preview alice ") + hello), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("open alice")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble peer ") + hello), QStringLiteral("ok"));

        const QString reply = QStringLiteral("Hej Alice! Allt väl 🙂");
        QCOMPARE(bob.ask(QStringLiteral("send ") + reply), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble own ") + reply), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("bubble peer ") + reply), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("preview bob ") + reply), QStringLiteral("ok"));

        alice.quit();
        bob.quit();
        QVERIFY(service.stop());

        // The service only ever held ciphertext.
        const QByteArray stored = allServiceBytes(service.dataDir());
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(hello.toUtf8()));
        QVERIFY(!stored.contains(reply.toUtf8()));
        QVERIFY(!stored.contains(QByteArrayLiteral("Hej Bob")));
        QVERIFY(!stored.contains(QByteArrayLiteral("Hej Alice")));
    }

    // While the event channel holds, an idle window asks nothing, and a
    // message from the other installation comes without a poll.
    void messagesArriveWithoutPolling()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        Client alice;
        Client bob;
        QString error;
        QVERIFY2(alice.start(service.baseUrlString(), &error), qPrintable(error));
        QVERIFY2(bob.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(alice.ask(QStringLiteral("register alice ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("register bob ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("search bo")), QStringLiteral("ok 1"));
        QCOMPARE(alice.ask(QStringLiteral("pick bob")), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("send first")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("open alice")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble peer first")), QStringLiteral("ok"));
        QTest::qWait(kSettleMs);

        // Longer than two ticks of the refresh timer: not one poll.
        const qsizetype mark = service.log().size();
        QTest::qWait(kIdleMs);
        const QByteArray idle = service.log().mid(mark);
        QCOMPARE(idle.count("GET /api/chat/conversations"), 0);
        QCOMPARE(idle.count("GET /api/chat/history"), 0);

        QCOMPARE(alice.ask(QStringLiteral("send second")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble peer second")), QStringLiteral("ok"));
        // The channels held throughout: no new one was opened.
        QCOMPARE(service.log().mid(mark).count("GET /api/events"), 0);
    }

    // Two installations compute one safety number; another device on either
    // side gives both a new one.
    void safetyNumbersAgree()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        Client alice;
        Client bob;
        QString error;
        QVERIFY2(alice.start(service.baseUrlString(), &error), qPrintable(error));
        QVERIFY2(bob.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(alice.ask(QStringLiteral("register alice ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("register bob ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("search bo")), QStringLiteral("ok 1"));
        QCOMPARE(alice.ask(QStringLiteral("pick bob")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("search ali")), QStringLiteral("ok 1"));
        QCOMPARE(bob.ask(QStringLiteral("pick alice")), QStringLiteral("ok"));

        static const QRegularExpression number(QStringLiteral("^ok( \\d{5}){12}$"));
        const QString first = alice.ask(QStringLiteral("safety bob"));
        QVERIFY2(number.match(first).hasMatch(), qPrintable(first));
        QCOMPARE(bob.ask(QStringLiteral("safety alice")), first);

        // bob signs in on a second installation: a device more on his side.
        Client bobLaptop;
        QVERIFY2(bobLaptop.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(bobLaptop.ask(QStringLiteral("login bob ") + kPassword), QStringLiteral("ok"));
        const QString second = alice.ask(QStringLiteral("safety bob"));
        QVERIFY2(number.match(second).hasMatch(), qPrintable(second));
        QVERIFY(second != first);
        QCOMPARE(bob.ask(QStringLiteral("safety alice")), second);

        // And alice on a second one: a device more on hers.
        Client aliceLaptop;
        QVERIFY2(aliceLaptop.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("login alice ") + kPassword), QStringLiteral("ok"));
        const QString third = bob.ask(QStringLiteral("safety alice"));
        QVERIFY2(number.match(third).hasMatch(), qPrintable(third));
        QVERIFY(third != second && third != first);
        QCOMPARE(alice.ask(QStringLiteral("safety bob")), third);
    }

    // A device of alice's registered while her first installation is signed
    // in opens her very next message: the service refuses the send sealed for
    // the list she had (409 with the lists of now), and it goes again sealed
    // for every device, long before her own list would be asked for again.
    void aDeviceRegisteredMidSessionOpensTheNextMessage()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        Client bob;
        Client alice;
        QString error;
        QVERIFY2(bob.start(service.baseUrlString(), &error), qPrintable(error));
        QVERIFY2(alice.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(bob.ask(QStringLiteral("register bob ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("register alice ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("search bo")), QStringLiteral("ok 1"));
        QCOMPARE(alice.ask(QStringLiteral("pick bob")), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("own 1")), QStringLiteral("ok"));

        Client aliceLaptop;
        QVERIFY2(aliceLaptop.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("login alice ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("note")), QStringLiteral("ok"));

        const QString next = QStringLiteral("the very next message");
        QCOMPARE(alice.ask(QStringLiteral("send ") + next), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("bubble own ") + next), QStringLiteral("ok"));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("open bob")), QStringLiteral("ok"));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("bubble own ") + next), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("open alice")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble peer ") + next), QStringLiteral("ok"));
    }

    // Two installations of one account and a peer: what one installation
    // sends opens on the other once it is known, and not after the other
    // was removed from the first one's Security page.
    void everyOwnDeviceReadsWhatISend()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        Client bob;
        Client alice;
        QString error;
        QVERIFY2(bob.start(service.baseUrlString(), &error), qPrintable(error));
        QVERIFY2(alice.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(bob.ask(QStringLiteral("register bob ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("register alice ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("search bo")), QStringLiteral("ok 1"));
        QCOMPARE(alice.ask(QStringLiteral("pick bob")), QStringLiteral("ok"));
        const QString early = QStringLiteral("before the laptop");
        QCOMPARE(alice.ask(QStringLiteral("send ") + early), QStringLiteral("ok"));

        // alice's second installation: new to the account, and says so once.
        Client aliceLaptop;
        QVERIFY2(aliceLaptop.start(service.baseUrlString(), &error), qPrintable(error));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("login alice ") + kPassword), QStringLiteral("ok"));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("note")), QStringLiteral("ok"));
        const QString laptop = aliceLaptop.ask(QStringLiteral("device")).section(QLatin1Char(' '), 1);
        QVERIFY(!laptop.isEmpty());
        QCOMPARE(aliceLaptop.ask(QStringLiteral("open bob")), QStringLiteral("ok"));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("bubble own 🔒 Sent before this device was registered – it cannot "
                                                "be opened here")),
                 QStringLiteral("ok"));

        // The first installation learns of the second at its next own-list refresh.
        QCOMPARE(alice.ask(QStringLiteral("own 2")), QStringLiteral("ok"));
        const QString both = QStringLiteral("for both of my devices ✌");
        QCOMPARE(alice.ask(QStringLiteral("send ") + both), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("bubble own ") + both), QStringLiteral("ok"));
        QCOMPARE(aliceLaptop.ask(QStringLiteral("bubble own ") + both), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("open alice")), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble peer ") + both), QStringLiteral("ok"));

        // Removed from the first installation's Security page: the next message is not for it.
        const QString removed = alice.ask(QStringLiteral("remove ") + laptop);
        QVERIFY2(removed.startsWith(QStringLiteral("ok ")), qPrintable(removed));
        QVERIFY2(removed.contains(QStringLiteral("Kestrune Desktop")), qPrintable(removed));
        const QString after = QStringLiteral("after the laptop was removed");
        QCOMPARE(alice.ask(QStringLiteral("send ") + after), QStringLiteral("ok"));
        QCOMPARE(alice.ask(QStringLiteral("bubble own ") + after), QStringLiteral("ok"));
        QCOMPARE(bob.ask(QStringLiteral("bubble peer ") + after), QStringLiteral("ok"));
        // The session that registered the laptop ended with its removal: it is back at the sign-in.
        QCOMPARE(aliceLaptop.ask(QStringLiteral("signedout")), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
