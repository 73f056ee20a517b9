// The device identifier: read from device_id.txt, created when missing or
// blank; and the device of each account that signs in on the installation.
#include "api/deviceidentity.h"
#include "tests/api/apitestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// The third group must begin with 4 and the fourth with 8, 9, a or b, the version and variant
// marks of a random UUID. Only lower-case hex without braces matches, so an identifier written in
// another style fails.
const QRegularExpression kV4Uuid(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Gives empty bytes both for a file that cannot be opened and for one that is empty. A comparison
// with a non-empty value therefore also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> fixture_;
    // Borrowed from fixture_, so it is valid from initTestCase until cleanupTestCase resets the
    // fixture.
    FakeHttpServer* server_ = nullptr;

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ServerUnderTest>();
        QVERIFY(fixture_->start());
        server_ = &fixture_->server;
    }
    // Runs before every data row, so each one begins without a stored identifier. The result is
    // ignored because the file is often absent already.
    void init() { QFile::remove(IsolatedAppData::deviceIdFile()); }
    void cleanupTestCase()
    {
        // init only cleans up before a test, so the file left by the last one is removed here.
        QFile::remove(IsolatedAppData::deviceIdFile());
        fixture_.reset();
    }

    void loadsOrCreates_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("stored");
        // Empty: a fresh identifier is expected.
        QTest::addColumn<QString>("expectedId");

        const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("no file") << false << QByteArray() << QString();
        QTest::newRow("bare identifier") << true << uuid.toUtf8() << uuid;
        QTest::newRow("trailing line break") << true << (uuid + "\n").toUtf8() << uuid;
        QTest::newRow("windows line break") << true << (uuid + "\r\n").toUtf8() << uuid;
        QTest::newRow("surrounding spaces") << true << ("  " + uuid + "   ").toUtf8() << uuid;
        QTest::newRow("empty file") << true << QByteArray() << QString();
        QTest::newRow("only spaces") << true << QByteArray("    ") << QString();
        QTest::newRow("only line breaks and tabs") << true << QByteArray("\n\t\r\n") << QString();
        // Any text that is not blank counts as an identifier and is used as it stands; no UUID
        // format is demanded of a stored value.
        QTest::newRow("text that is not a uuid") << true << QByteArray("my laptop") << QStringLiteral("my laptop");
        QTest::newRow("upper-case uuid kept") << true << uuid.toUpper().toUtf8() << uuid.toUpper();
        QTest::newRow("utf-8 text") << true << QStringLiteral("enhet-ö").toUtf8() << QStringLiteral("enhet-ö");
    }
    void loadsOrCreates()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, stored);
        QFETCH(QString, expectedId);

        if (fileExists) {
            QVERIFY(QDir().mkpath(IsolatedAppData::directory()));
            // The file closes at the end of this block, which flushes the stored bytes before the
            // client below is created.
            QFile file(IsolatedAppData::deviceIdFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stored);
        }

        ApiClient api;
        if (expectedId.isEmpty()) {
            QVERIFY2(kV4Uuid.match(api.deviceId()).hasMatch(), qPrintable(api.deviceId()));
            // A missing or blank file is (re)written with the new identifier alone.
            QCOMPARE(readFile(IsolatedAppData::deviceIdFile()), api.deviceId().toUtf8());
        } else {
            QCOMPARE(api.deviceId(), expectedId);
            // A file that holds an identifier is never rewritten.
            QCOMPARE(readFile(IsolatedAppData::deviceIdFile()), stored);
        }
        QCOMPARE(api.deviceName(), QStringLiteral("Kestrune Desktop"));
    }

    void twoStartsSendTheSameToken()
    {
        QStringList tokens;
        for (int start = 0; start < 2; ++start) {
            // The client is destroyed at the end of each round, so the second one starts anew and
            // finds the identifier the first one left in the file.
            ApiClient api;
            api.fetchMe();
            // The count runs on from server start, 1 after the first round and 2 after the second.
            // This holds because loadsOrCreates sends no request; a test placed earlier that does
            // would need clearRequests here.
            QTRY_COMPARE(server_->requestCount(), start + 1);
            tokens << QString::fromUtf8(server_->lastRequest().header("X-Device-Token"));
            QCOMPARE(tokens.last(), api.deviceId());
        }
        QVERIFY(kV4Uuid.match(tokens.first()).hasMatch());
        QCOMPARE(tokens.at(1), tokens.at(0));
    }

#ifdef Q_OS_UNIX
    // device_id.txt as a symbolic link (to another file, or dangling) or a directory:
    // its target is not sent as the token, a fresh identifier is not written through
    // it, and the target is left as it was.
    void linkedFileRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("directory") << "directory";
    }
    void linkedFileRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.filePath(QStringLiteral("secret.txt"));
        const QByteArray secret("not-a-device-token");
        // Only this row creates the target. In the dangling row the path stays absent, which the
        // check on the target relies on later.
        if (kind == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(secret);
        }
        const QString path = IsolatedAppData::deviceIdFile();
        QVERIFY(QDir().mkpath(IsolatedAppData::directory()));
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(QFile::link(target, path));

        // Drops the requests of earlier tests and rows, so that waiting for a count of exactly 1
        // means this client's request.
        server_->clearRequests();
        ApiClient api;
        QVERIFY2(kV4Uuid.match(api.deviceId()).hasMatch(), qPrintable(api.deviceId()));
        api.fetchMe();
        QTRY_COMPARE(server_->requestCount(), 1);
        QCOMPARE(server_->lastRequest().header("X-Device-Token"), api.deviceId().toUtf8());
        // The directory has to go here, since the QFile::remove in init does not delete
        // directories. rmpath also removes parents that are left empty, which is why tests that
        // write the file call mkpath first.
        if (kind == QLatin1String("directory")) {
            QVERIFY(QFileInfo(path).isDir());
            QVERIFY(QDir().rmpath(path));
            return;
        }
        QVERIFY(QFileInfo(path).isSymLink());
        // In the dangling row this expects false: had the new identifier been written through the
        // link, the target would now exist.
        QCOMPARE(QFileInfo::exists(target), kind == QLatin1String("link"));
        if (kind == QLatin1String("link"))
            QCOMPARE(readFile(target), secret);
        // Removes the link itself, not the file it points to; that one goes with the temporary
        // folder.
        QVERIFY(QFile::remove(path));
    }
#endif

    void freshIdentifiersDiffer()
    {
        ApiClient first;
        const QString firstId = first.deviceId();
        // Without this the second client would load the first one's identifier. The check also
        // shows that the first client had written the file.
        QVERIFY(QFile::remove(IsolatedAppData::deviceIdFile()));
        ApiClient second;
        QVERIFY(second.deviceId() != firstId);
    }

    // Who gets the installation's first device, and who a new one.
    void accountDevices_data()
    {
        QTest::addColumn<QStringList>("signIns"); // "name" may claim the first device, "name-" may not
        QTest::addColumn<QString>("firstHolder"); // empty: nobody
        QTest::newRow("one account") << QStringList{"alice"} << "alice";
        // bob signs in first, but alice is the one who used the installation before.
        QTest::newRow("the account that used it") << QStringList{"bob-", "alice"} << "alice";
        QTest::newRow("first come, then others") << QStringList{"alice", "bob", "Carol "} << "alice";
        QTest::newRow("the same account in another case") << QStringList{"alice", " ALICE"} << "alice";
    }
    void accountDevices()
    {
        QFETCH(QStringList, signIns);
        QFETCH(QString, firstHolder);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString first = QStringLiteral("first-device");
        QHash<QString, DeviceIdentity::Device> seen;
        for (QString name : signIns) {
            const bool mayClaim = !name.endsWith(u'-');
            name.remove(u'-');
            const DeviceIdentity::Device device = DeviceIdentity::forAccount(home.path(), name, first, mayClaim);
            QVERIFY(!device.id.isEmpty());
            const QString account = name.trimmed().toLower();
            // The same device at every sign-in of the account, and one of its own.
            QCOMPARE(device, DeviceIdentity::forAccount(home.path(), name, first, mayClaim));
            QVERIFY(!seen.contains(account) || seen.value(account) == device);
            for (auto it = seen.constBegin(); it != seen.constEnd(); ++it) {
                if (it.key() != account)
                    QVERIFY(it.value().id != device.id && it.value().keySet != device.keySet);
            }
            seen.insert(account, device);
            QCOMPARE(device.id == first, account == firstHolder);
            QCOMPARE(device.keySet.isEmpty(), account == firstHolder);
        }
        QCOMPARE(DeviceIdentity::accountCount(home.path()), seen.size());
        // Removed at sign-out, the first device is nobody's again: its holder comes back as a new one.
        if (!firstHolder.isEmpty()) {
            QCOMPARE(DeviceIdentity::forget(home.path(), firstHolder).id, first);
            QVERIFY(DeviceIdentity::forAccount(home.path(), firstHolder, first, true).id != first);
        }
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_deviceidentity.moc"
