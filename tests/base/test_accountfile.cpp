// The one layer every per-account store is read and written through: what it
// finds at a path, and how it replaces a file.
#include "base/accountfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The data tables below carry the state as a column, and QTest columns hold values through the
// meta-type system.
Q_DECLARE_METATYPE(AccountFile::State)

namespace {

// The size ceiling handed to every load. The rows use exactly 64 bytes and then 65, so they follow
// this constant if it changes.
constexpr qint64 kLimit = 64;
// Covers the set-id and sticky bits as well as read, write and execute, so a stray special bit
// also fails the comparison with 0600.
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kOwnerOnly = 0600;

// A failed stat gives 0, which never equals the expected owner-only mode, so a missing file fails
// the check instead of passing it. stat follows links, so for a link this is the mode of its
// target.
mode_t modeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & kPermissionBits : 0;
}

// Creates the file or truncates an existing one, and is true only when the whole array was
// accepted. An empty array still leaves a zero-byte file behind, which the "empty" row relies on.
// The file closes on return, so the bytes are flushed before the loader looks.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestAccountFile : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void save_data();
    void save();
    void removeLeavesWhatIsNotAFile();
    void pathIsOnePlainNamePerAccount_data();
    void pathIsOnePlainNamePerAccount();
};

// What is put at the path before it is loaded.
enum class Setup { Nothing, Bytes, Unreadable, Directory, LinkToFile, DanglingLink };
Q_DECLARE_METATYPE(Setup)

void TestAccountFile::load_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AccountFile::State>("state");

    const QByteArray stored("{\"version\":1}");
    QTest::newRow("missing") << Setup::Nothing << QByteArray() << AccountFile::State::Missing;
    QTest::newRow("read") << Setup::Bytes << stored << AccountFile::State::Read;
    // The limit is inclusive: 64 bytes are read, while the 65 bytes of "over the limit" count as
    // damaged.
    QTest::newRow("at the limit") << Setup::Bytes << QByteArray(kLimit, 'x') << AccountFile::State::Read;
    // The loader never judges what the bytes say: that is each store's parse.
    QTest::newRow("damaged bytes") << Setup::Bytes << QByteArray("{\"version\":1,") << AccountFile::State::Read;
    // A file that exists with nothing in it is not the same as no file. Missing may be written
    // over, Damaged may not.
    QTest::newRow("empty") << Setup::Bytes << QByteArray() << AccountFile::State::Damaged;
    QTest::newRow("over the limit") << Setup::Bytes << QByteArray(kLimit + 1, 'x') << AccountFile::State::Damaged;
    QTest::newRow("unreadable") << Setup::Unreadable << stored << AccountFile::State::Damaged;
    QTest::newRow("a directory in its place") << Setup::Directory << QByteArray() << AccountFile::State::Refused;
    QTest::newRow("a link to a file") << Setup::LinkToFile << stored << AccountFile::State::Refused;
    // Following the link would find nothing and look like Missing, which is writable. Expecting
    // Refused makes the loader look at the link itself.
    QTest::newRow("a dangling link") << Setup::DanglingLink << QByteArray() << AccountFile::State::Refused;
}

void TestAccountFile::load()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(AccountFile::State, state);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.json"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    switch (setup) {
    case Setup::Nothing:
        break;
    case Setup::Bytes:
        QVERIFY(write(path, bytes));
        break;
    // Taking away all permissions does not stop a privileged user such as root. The probe finds
    // that out by opening the file, and the row is then skipped, because the Damaged state could
    // not arise there.
    case Setup::Unreadable:
        QVERIFY(write(path, bytes));
        QVERIFY(QFile::setPermissions(path, {}));
        if (QFile probe(path); probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read rights");
        break;
    case Setup::Directory:
        QVERIFY(QDir().mkpath(path));
        break;
    case Setup::LinkToFile:
        QVERIFY(write(elsewhere, bytes));
        QVERIFY(QFile::link(elsewhere, path));
        break;
    // Nothing was written to the second path, so the link points at a name that does not exist.
    case Setup::DanglingLink:
        QVERIFY(QFile::link(elsewhere, path));
        break;
    }

    const AccountFile::Loaded loaded = AccountFile::load(path, kLimit);
    QCOMPARE(loaded.state, state);
    // Bytes come back only with Read. In every other state the result is empty, even where the
    // file on disk has content, as in the rows over the limit and behind a link.
    QCOMPARE(loaded.bytes, state == AccountFile::State::Read ? bytes : QByteArray());
    // Only a store that was missing or read may be written over.
    QCOMPARE(AccountFile::writable(loaded.state),
             state == AccountFile::State::Missing || state == AccountFile::State::Read);
    // Loading changes nothing on disk.
    if (setup == Setup::LinkToFile) {
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), bytes);
    }
}

void TestAccountFile::save_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("saved");

    QTest::newRow("a new file") << Setup::Nothing << true;
    QTest::newRow("over a file") << Setup::Bytes << true;
    QTest::newRow("over a link") << Setup::LinkToFile << false;
    QTest::newRow("over a directory") << Setup::Directory << false;
}

// Each row prepares what stands at the path, saves over it, and reads the result back through
// load, so a successful row proves the round trip and not just the return value.
void TestAccountFile::save()
{
    QFETCH(Setup, setup);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.json"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    const QByteArray before("before");
    const QByteArray after("{\"version\":2}");
    if (setup == Setup::Bytes)
        QVERIFY(write(path, before));
    if (setup == Setup::LinkToFile) {
        QVERIFY(write(elsewhere, before));
        QVERIFY(QFile::link(elsewhere, path));
    }
    if (setup == Setup::Directory)
        QVERIFY(QDir().mkpath(path));

    QCOMPARE(AccountFile::save(path, after), saved);
    if (saved) {
        const AccountFile::Loaded loaded = AccountFile::load(path, kLimit);
        QCOMPARE(loaded.state, AccountFile::State::Read);
        QCOMPARE(loaded.bytes, after);
        // For "over a file" the earlier file was made by write() with the default permissions of
        // the process, so save must set 0600 itself and not carry the old mode over.
        QCOMPARE(modeOf(path), kOwnerOnly);
        // Replaced in one step: no temporary file stays beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("store.json")});
    }
    // A refused save must leave both ends alone: the path is still a link, and the file behind it
    // still holds the old bytes. Writing through the link would change the target, and replacing
    // the path would lose the link.
    if (setup == Setup::LinkToFile) {
        QVERIFY(QFileInfo(path).isSymLink());
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), before);
    }
}

void TestAccountFile::removeLeavesWhatIsNotAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.json"));
    // Removing what is not there counts as success, so a caller need not check for the file first.
    QVERIFY(AccountFile::remove(path));
    QVERIFY(write(path, "{}"));
    QVERIFY(AccountFile::remove(path));
    QVERIFY(!QFileInfo::exists(path));

    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    QVERIFY(write(elsewhere, "{}"));
    QVERIFY(QFile::link(elsewhere, path));
    // A link is refused with false, and the file it points at stays.
    QVERIFY(!AccountFile::remove(path));
    QVERIFY(QFileInfo::exists(elsewhere));
}

void TestAccountFile::pathIsOnePlainNamePerAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("sameAs");

    // Stored files are found under these names: they must never change.
    QTest::newRow("plain") << QStringLiteral("alice") << QStringLiteral("trust_616c696365.json");
    // The name is trimmed and lower-cased before it is encoded, so " Alice " and "alice" share one
    // file. The encoding is the hex of each byte: a is 61, l is 6c, and so on.
    QTest::newRow("trimmed, lower case") << QStringLiteral(" Alice ") << QStringLiteral("trust_616c696365.json");
    // Hex leaves no dot or slash from the account in the file name: "../a" becomes 2e2e2f61 and
    // stays inside the folder.
    QTest::newRow("a path in the name") << QStringLiteral("../a") << QStringLiteral("trust_2e2e2f61.json");
}

void TestAccountFile::pathIsOnePlainNamePerAccount()
{
    QFETCH(QString, account);
    QFETCH(QString, sameAs);
    const QString path = AccountFile::path(QStringLiteral("/data"), QStringLiteral("trust"), account);
    QCOMPARE(path, QStringLiteral("/data/") + sameAs);
}

QTEST_GUILESS_MAIN(TestAccountFile)
#include "test_accountfile.moc"
