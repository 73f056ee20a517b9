// The drafts on disk: sealed for this device only, never a plain text; only
// this device's key opens them; none left → no file; a link is never followed.
#include "chat/draftfile.h"
#include "crypto/chatcrypto.h"
#include "tests/support/isolatedappdata.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The slots share one folder and one key pair, both checked in initTestCase. Each test that writes
// files uses an account name of its own, so they don't meet in the folder.
class TestDraftFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sealedAndOpenedAgain();
    void othersCannotOpen_data();
    void othersCannotOpen();
    void noDraftsNoFile();
    void aLinkIsNeitherReadNorWritten();

private:
    IsolatedAppData appData_;
    QTemporaryDir folder_;
    QString publicKey_;
    ChatCrypto::PrivateKey key_;
};

namespace {
const QString kDevice = QStringLiteral("laptop");
const QString kSecret = QStringLiteral("the door code is 4711, do not tell carol");
// The "ö" makes the round trip cover text outside ASCII.
const DraftFile::Texts kDrafts{{QStringLiteral("bob"), kSecret}, {QStringLiteral("carol"), QStringLiteral("söndag?")}};
} // namespace

void TestDraftFile::initTestCase()
{
    // A failure in initTestCase stops QtTest from running the other slots, which would be
    // meaningless without a folder and a key.
    QVERIFY(appData_.isValid() && folder_.isValid());
    QString error;
    QVERIFY2(ChatCrypto::generateKeyPair(&error), qPrintable(error));
    publicKey_ = ChatCrypto::loadPublicKey();
    key_ = ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));
    QVERIFY(!key_.isNull());
}

void TestDraftFile::sealedAndOpenedAgain()
{
    const QString path = DraftFile::path(folder_.path(), QStringLiteral("Alice"));
    QVERIFY(DraftFile::save(path, kDrafts, kDevice, publicKey_));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(kSecret.toUtf8()));
    QVERIFY(!bytes.contains("4711"));
    // Not even whom the drafts are for: as a JSON name it would be quoted, which
    // Base64 never is (the bare letters can come up in ciphertext by chance).
    QVERIFY(!bytes.contains("\"bob\""));
    // The mask picks out three bits that must all be unset; the owner's own bits are not compared.
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(DraftFile::load(path, kDevice, key_), kDrafts);
    // The path ignores letter case and outer spaces in the account name, so " alice" finds the
    // file saved for "Alice".
    QCOMPARE(DraftFile::path(folder_.path(), QStringLiteral(" alice")), path);
}

void TestDraftFile::othersCannotOpen_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<QByteArray>("tamper"); // written over the start of the sealed text
    QTest::newRow("another device id") << QStringLiteral("desktop") << false << QByteArray();
    QTest::newRow("another key") << kDevice << true << QByteArray();
    // The 8 characters of "text":" are written back unchanged and the 4 after them become AAAA.
    // Length, JSON and Base64 alphabet stay intact, so only the content is wrong.
    QTest::newRow("altered text") << kDevice << false << QByteArray("\"text\":\"AAAA");
}

void TestDraftFile::othersCannotOpen()
{
    QFETCH(QString, device);
    QFETCH(bool, otherKey);
    QFETCH(QByteArray, tamper);
    QByteArray sealed = DraftFile::seal(kDrafts, kDevice, publicKey_);
    // Without this check a failed seal would make the empty result at the end pass for the wrong
    // reason.
    QVERIFY(!sealed.isEmpty());
    if (!tamper.isEmpty()) {
        const qsizetype at = sealed.indexOf("\"text\":\"");
        QVERIFY(at >= 0);
        sealed.replace(at, tamper.size(), tamper);
    }
    // A copy is replaced, so key_ still opens the drafts in the later tests.
    ChatCrypto::PrivateKey key = key_;
    if (otherKey) {
        IsolatedAppData otherData;
        QVERIFY(otherData.isValid() && ChatCrypto::generateKeyPair());
        key = ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));
    }
    // Refusal is reported as an empty set of drafts, the same for all three causes.
    QVERIFY(DraftFile::open(sealed, device, key).isEmpty());
}

void TestDraftFile::noDraftsNoFile()
{
    const QString path = DraftFile::path(folder_.path(), QStringLiteral("dave"));
    QVERIFY(DraftFile::save(path, kDrafts, kDevice, publicKey_));
    QVERIFY(QFile::exists(path));
    // Saving an empty set deletes the earlier file and counts as success.
    QVERIFY(DraftFile::save(path, {}, kDevice, publicKey_));
    QVERIFY(!QFile::exists(path));
    QVERIFY(DraftFile::save(path, kDrafts, kDevice, publicKey_));
    QVERIFY(DraftFile::remove(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(DraftFile::remove(path)); // nothing there is no failure
}

void TestDraftFile::aLinkIsNeitherReadNorWritten()
{
    const QString target = folder_.filePath(QStringLiteral("elsewhere.json"));
    const QString path = DraftFile::path(folder_.path(), QStringLiteral("erin"));
    // The target is sealed for this very device and key, so the empty load through the link can
    // only come from the link itself.
    QVERIFY(DraftFile::save(target, kDrafts, kDevice, publicKey_));
    QVERIFY(QFile::link(target, path));
    QVERIFY(DraftFile::load(path, kDevice, key_).isEmpty());
    QVERIFY(!DraftFile::save(path, {{QStringLiteral("bob"), QStringLiteral("x")}}, kDevice, publicKey_));
    // The target still holds both drafts, which shows that the refused save did not write through
    // the link.
    QCOMPARE(DraftFile::load(target, kDevice, key_), kDrafts);
}

QTEST_MAIN(TestDraftFile)
#include "test_draftfile.moc"
