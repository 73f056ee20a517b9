// The trust store of an account: what it keeps survives a round trip on
// disk, the file is the owner's alone, and a file that cannot be trusted is
// said so and never replaced by a fresh store that trusts everything again.
#include "api/apiclient.h"
#include "chat/chatsession.h"
#include "chat/trustfile.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using DeviceTrust::Device;

namespace {

const QString kFpA = QString(64, 'a');
const QString kFpB = QString(64, 'b');
const QString kFpC = QStringLiteral("0123456789abcdef").repeated(4);

QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 1), QTime(9, minute), QTimeZone::utc()); }

Device device(const QString& id, const QString& fingerprint, const QString& name = QString())
{
    return Device{id, name, fingerprint, {}};
}

// bob with laptop and phone, verified, then a changed key; carol pinned; own devices, one removed.
TrustStore sampleStore()
{
    TrustStore store;
    store.applyKeyList(QStringLiteral("Bob"), {device("laptop", kFpA, "Laptop"), device("phone", kFpB)}, at(1));
    store.markVerified(QStringLiteral("bob"));
    store.applyKeyList(QStringLiteral("bob"), {device("laptop", kFpC, "Laptop"), device("phone", kFpB)}, at(2));
    store.applyKeyList(QStringLiteral("carol"), {device("desk", kFpB)}, at(3));
    store.applyOwnKeyList({device("this", kFpA)}, QStringLiteral("this"), kFpA, at(0));
    store.applyOwnKeyList({device("this", kFpA), device("other", kFpC)}, QStringLiteral("this"), kFpA, at(4));
    // A device the user removed stays on record, for when it comes back.
    store.recordOwnRemoval(Device{QStringLiteral("old-pc"), QStringLiteral("Old PC"), kFpB, at(5)});
    // bob's devices and the own ones were found signing (to the millisecond).
    store.recordSigned(QStringLiteral("bob"), at(7).addMSecs(250));
    store.recordSigned(QStringLiteral("bob"), at(6).addMSecs(125));
    store.recordOwnSigned(at(8));
    return store;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTrustStore : public QObject
{
    Q_OBJECT

private slots:
    void keepsWhatItLearns()
    {
        const TrustStore store = sampleStore();
        // First contact pins without a notice; the changed key is one.
        QCOMPARE(store.contact(QStringLiteral("bob")).notices.size(), 1);
        QCOMPARE(store.contact(QStringLiteral("carol")).notices.size(), 0);
        QCOMPARE(store.verification(QStringLiteral("BOB")), TrustStore::Verification::Changed);
        QCOMPARE(store.verification(QStringLiteral("carol")), TrustStore::Verification::NotVerified);
        QCOMPARE(store.verification(QStringLiteral("nobody")), TrustStore::Verification::NotVerified);
        // The own list: this device gives no notice, the other one does.
        QCOMPARE(store.own().notices.size(), 1);
        QCOMPARE(store.own().notices.first().deviceId, QStringLiteral("other"));

        TrustStore again = store;
        again.markVerified(QStringLiteral("bob"));
        QCOMPARE(again.verification(QStringLiteral("bob")), TrustStore::Verification::Verified);
        QCOMPARE(again.verifiedCount(), 1);
        again.clearVerified(QStringLiteral("bob"));
        QCOMPARE(again.verification(QStringLiteral("bob")), TrustStore::Verification::NotVerified);
    }

    // What holds a send to verified bob: a key not verified on either side
    // of the safety number, never a removal or a key listed again.
    void verifiedHold_data()
    {
        QTest::addColumn<QList<Device>>("bob");
        QTest::addColumn<QList<Device>>("own");
        QTest::addColumn<QString>("removedByUser"); // an own device id removed from the Security page first
        QTest::addColumn<QString>("held");          // "own|theirs kind name", one per change
        const Device laptop = device("laptop", kFpA, "Laptop");
        const Device thisOne = device("this", kFpB);
        const Device other = device("other", kFpC, "Desk");
        const QList<Device> bob{laptop};
        const QList<Device> own{thisOne, other};
        QTest::newRow("nothing changed") << bob << own << QString() << QString();
        QTest::newRow("bob's new device")
            << QList<Device>{laptop, device("tablet", kFpC)} << own << QString() << QStringLiteral("theirs new ");
        QTest::newRow("bob's key changed") << QList<Device>{device("laptop", kFpB, "Laptop")} << own << QString()
                                           << QStringLiteral("theirs changed Laptop");
        QTest::newRow("bob's key listed twice, in another case")
            << QList<Device>{laptop, device("LAPTOP", kFpA, "Laptop")} << own << QString() << QString();
        QTest::newRow("bob removed a device") << QList<Device>{} << own << QString() << QString();
        QTest::newRow("an own device the service added")
            << bob << (QList<Device>(own) << device("intruder", QString(64, 'd'), "Laptop 2")) << QString()
            << QStringLiteral("own new Laptop 2");
        QTest::newRow("an own device with a new key")
            << bob << QList<Device>{thisOne, device("other", QString(64, 'e'), "Desk")} << QString()
            << QStringLiteral("own changed Desk");
        QTest::newRow("an own device removed") << bob << QList<Device>{thisOne} << QString() << QString();
        QTest::newRow("an own device removed by the user comes back")
            << bob << own << QStringLiteral("other") << QStringLiteral("own new Desk");
    }

    void verifiedHold()
    {
        QFETCH(QList<Device>, bob);
        QFETCH(QList<Device>, own);
        QFETCH(QString, removedByUser);
        QFETCH(QString, held);
        TrustStore store;
        const Device thisOne = device("this", kFpB);
        store.applyOwnKeyList({thisOne, device("other", kFpC, "Desk")}, thisOne.id, kFpB, at(0));
        store.applyKeyList(QStringLiteral("bob"), {device("laptop", kFpA, "Laptop")}, at(0));
        store.markVerified(QStringLiteral("bob"), thisOne);
        QCOMPARE(store.verification(QStringLiteral("bob")), TrustStore::Verification::Verified);
        if (!removedByUser.isEmpty()) {
            store.recordOwnRemoval(Device{removedByUser, QStringLiteral("Desk"), kFpC, at(0)});
            store.applyOwnKeyList({thisOne}, thisOne.id, kFpB, at(1));
        }
        store.applyKeyList(QStringLiteral("bob"), bob, at(2));
        store.applyOwnKeyList(own, thisOne.id, kFpB, at(2));
        QStringList changes;
        for (const DeviceTrust::HeldChange& change : store.changesSinceVerified(QStringLiteral("bob"), at(3)))
            changes.append(QStringLiteral("%1 %2 %3")
                               .arg(change.own ? "own" : "theirs",
                                    change.notice.change == DeviceTrust::Change::KeyChanged ? "changed" : "new",
                                    change.notice.deviceName));
        QCOMPARE(changes.join(QStringLiteral(", ")), held);
        QCOMPARE(store.verification(QStringLiteral("bob")),
                 held.isEmpty() ? TrustStore::Verification::Verified : TrustStore::Verification::Changed);
        // The own side is kept with the verification.
        QCOMPARE(TrustStore::fromJson(store.toJson(QStringLiteral("alice"))).store.verification(QStringLiteral("bob")),
                 store.verification(QStringLiteral("bob")));
    }

    // A device the user removed that the list names again, with its old key
    // or another, is said every time; its going is not.
    void removedDeviceComesBack_data()
    {
        QTest::addColumn<QString>("backWith");
        QTest::newRow("the same key") << kFpC;
        QTest::newRow("another key") << QString(64, 'e');
    }

    void removedDeviceComesBack()
    {
        QFETCH(QString, backWith);
        TrustStore store;
        const Device thisOne = device("this", kFpB);
        store.applyOwnKeyList({thisOne}, thisOne.id, kFpB, at(0));
        QVERIFY(!store.applyOwnKeyList({thisOne, device("other", kFpC)}, thisOne.id, kFpB, at(1)).isEmpty());
        store.recordOwnRemoval(Device{QStringLiteral("other"), QString(), kFpC, at(1)});
        // Its coming is answered by the removal.
        QVERIFY(store.own().notices.isEmpty());
        QVERIFY(store.applyOwnKeyList({thisOne}, thisOne.id, kFpB, at(2)).isEmpty());
        for (int round = 0; round < 2; ++round) {
            const QList<DeviceTrust::Notice> back =
                store.applyOwnKeyList({thisOne, device(" Other", backWith)}, thisOne.id, kFpB, at(3 + 2 * round));
            QCOMPARE(back.size(), 1);
            QCOMPARE(back.first().change, DeviceTrust::Change::Returned);
            QCOMPARE(back.first().fingerprint, backWith);
            QVERIFY(store.applyOwnKeyList({thisOne}, thisOne.id, kFpB, at(4 + 2 * round)).isEmpty());
        }
        QCOMPARE(TrustStore::fromJson(store.toJson(QStringLiteral("alice"))).store, store);
    }

    void roundTripOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = TrustFile::path(dir.path(), QStringLiteral("alice"));
        const TrustStore store = sampleStore();
        QVERIFY(TrustFile::save(path, QStringLiteral("alice"), store));
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const TrustFile::Loaded loaded = TrustFile::load(path);
        QCOMPARE(loaded.state, AccountFile::State::Read);
        QVERIFY(loaded.store == store);
        QCOMPARE(loaded.store.contact(QStringLiteral("bob")).firstSigned, at(6).addMSecs(125));
        QVERIFY(!loaded.store.contact(QStringLiteral("carol")).firstSigned.isValid());
        // A store from before signatures were remembered reads as knowing of none.
        QByteArray older = store.toJson(QStringLiteral("alice"));
        older.replace("\"firstSigned\"", "\"unknownMember\"");
        const TrustStore::Parsed parsed = TrustStore::fromJson(older);
        QVERIFY(!parsed.damaged);
        QVERIFY(!parsed.store.contact(QStringLiteral("bob")).firstSigned.isValid());
        QVERIFY(!parsed.store.own().firstSigned.isValid());
        QCOMPARE(parsed.store.contact(QStringLiteral("bob")).devices, store.contact(QStringLiteral("bob")).devices);
        QCOMPARE(TrustFile::load(dir.filePath(QStringLiteral("none.json"))).state, AccountFile::State::Missing);
    }

    void accountsKeepApart()
    {
        QTemporaryDir dir;
        // Names that could clash as file names each get a file of their own.
        const QStringList names{QStringLiteral("alice"), QStringLiteral("../alice"), QStringLiteral("Alice/x")};
        QSet<QString> paths;
        for (const QString& name : names) {
            const QString path = TrustFile::path(dir.path(), name);
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
            paths.insert(path);
        }
        QCOMPARE(paths.size(), names.size());
        QCOMPARE(TrustFile::path(dir.path(), QStringLiteral(" ALICE ")), TrustFile::path(dir.path(), "alice"));

        QVERIFY(TrustFile::save(TrustFile::path(dir.path(), "alice"), "alice", sampleStore()));
        QCOMPARE(TrustFile::load(TrustFile::path(dir.path(), "../alice")).state, AccountFile::State::Missing);
    }

    void untrustworthyFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a link to a good store
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("contactsRead");
        const QByteArray good = sampleStore().toJson(QStringLiteral("alice"));
        QTest::newRow("link") << QByteArray() << int(AccountFile::State::Refused) << QStringList();
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << int(AccountFile::State::Damaged) << QStringList();
        QTest::newRow("empty file") << QByteArray(" ") << int(AccountFile::State::Damaged) << QStringList();
        QTest::newRow("other version") << QByteArray(good).replace("\"version\": 1", "\"version\": 7")
                                       << int(AccountFile::State::Damaged) << QStringList();
        QByteArray brokenBob = good;
        brokenBob.replace(kFpC.toLatin1(), "xyz");
        // bob's entry does not read (neither does the own one, which holds the
        // same key); carol's does and is kept.
        QTest::newRow("one contact damaged")
            << brokenBob << int(AccountFile::State::Damaged) << QStringList{QStringLiteral("carol")};
        QByteArray verifiedText = good;
        verifiedText.replace("\"verified\": true", "\"verified\": \"yes\"");
        QTest::newRow("verified not a boolean")
            << verifiedText << int(AccountFile::State::Damaged) << QStringList{QStringLiteral("carol")};
        QByteArray signedText = good;
        signedText.replace("\"firstSigned\": \"2026-03-01T09:06:00.125Z\"", "\"firstSigned\": \"soon\"");
        QTest::newRow("first signed not a time")
            << signedText << int(AccountFile::State::Damaged) << QStringList{QStringLiteral("carol")};
    }

    void untrustworthyFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, state);
        QFETCH(QStringList, contactsRead);
        QTemporaryDir dir;
        const QString path = TrustFile::path(dir.path(), QStringLiteral("alice"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
        if (content.isEmpty()) {
            QVERIFY(TrustFile::save(elsewhere, QStringLiteral("alice"), sampleStore()));
            QVERIFY(QFile::link(elsewhere, path));
            content = readAll(elsewhere);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const TrustFile::Loaded loaded = TrustFile::load(path);
        QCOMPARE(int(loaded.state), state);
        QCOMPARE(loaded.store.contactNames(), contactsRead);

        // A session signing in says so once, goes on with what it read and
        // leaves the file (and whatever a link points at) as it was.
        FakeHttpServer server;
        QVERIFY(server.listen());
        qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
        ApiClient api;
        ChatSession session(api);
        session.setTrustDirectory(dir.path());
        QList<int> problems;
        connect(&session, &ChatSession::trustStoreProblem, this, [&](AccountFile::State problem, const QString& file) {
            problems.append(int(problem));
            QCOMPARE(file, path);
        });
        session.signIn(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
        QCOMPARE(problems, QList<int>{state});
        QCOMPARE(session.trust().contactNames(), contactsRead);
        // A new contact and a change are kept in memory only.
        session.handleKeys(QStringLiteral("dave"), {}, QString(), QString(), Language::English);
        session.markVerified(QStringLiteral("carol"));
        QCOMPARE(problems.size(), 1);
        QCOMPARE(QFileInfo(path).isSymLink(), state == int(AccountFile::State::Refused));
        QCOMPARE(readAll(path), content);
        if (state == int(AccountFile::State::Refused))
            QCOMPARE(readAll(elsewhere), content);
        session.signOut();
    }

private:
    // This device's key pair, made once for every row.
    IsolatedAppData home_;
};

QTEST_GUILESS_MAIN(TestTrustStore)
#include "test_truststore.moc"
