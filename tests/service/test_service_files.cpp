// The files the service makes: owner-only whatever the umask, never through
// a link. Backups and restores in process, through the same entry point as
// `kestrune-service backup` and `restore`.
#include "service/backup.h"
#include "service/filestore.h"
#include "service/ownerfiles.h"
#include "service/sqlitestorage.h"

#include <sqlite3.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrune::service;

namespace {

// Masks nothing, so a new file or folder keeps exactly the mode its creator asked for. Code that
// relied on the umask to narrow modes would show up here.
constexpr mode_t kHostileUmask = 0;
// Ordinary modes that let others read, set on purpose so that mending has something to narrow.
constexpr mode_t kWideFolder = 0755;
constexpr mode_t kWideFile = 0644;

// Looks at a link itself, not at what it points to. The mask drops the file type but keeps the
// set-id and sticky bits: 0100600 becomes 0600. A missing path gives 0, which matches none of the
// expected modes.
unsigned modeOf(const QString& path)
{
    // The struct keyword is needed because stat is also the name of a function.
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777U;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every path under root whose mode is not owner-only, empty when none.
QStringList widerThanOwner(const QString& root)
{
    QStringList wider;
    // The iterator below returns what is inside root but not root itself.
    if (modeOf(root) != kOwnerFolderMode)
        wider << root;
    // Hidden and System bring in dot files, dangling links and special files, which a plain
    // listing would skip.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // The mode must match exactly, so a narrower one is listed too. isDir() looks through
        // links, which is why the next line reports any link outright.
        const unsigned wanted = entry.isDir() ? kOwnerFolderMode : kOwnerFileMode;
        if (entry.isSymLink() || modeOf(entry.filePath()) != wanted)
            wider << entry.filePath();
    }
    return wider;
}

// Sets the umask for one scope.
class Umask
{
public:
    // The umask belongs to the whole process, so keep the scope tight around the call under test.
    // umask() returns the previous value, which the destructor puts back, also when a failed check
    // returns early.
    explicit Umask(mode_t mask) : old_(::umask(mask)) { }
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

// A data directory the service has written: a user, a message and a picture.
bool makeDataDirectory(const QString& dir)
{
    SqliteStorage storage;
    std::string error;
    FileStore files;
    QString fileError;
    // The order matters: the folder has to exist before the database and the pictures folder are
    // opened in it.
    if (!QDir().mkpath(dir) || !storage.open(QDir(dir).filePath(QLatin1String(kDatabaseFileName)).toStdString(), &error)
        || !files.open(QDir(dir).filePath(QLatin1String(kPicturesFolderName)), &fileError))
        return false;
    const bool ok =
        storage.createUser(QStringLiteral("ada"), QStringLiteral("hash"), QStringLiteral("2027-01-01T00:00:00Z"))
            == StoreStatus::Ok
        && !files.write(QByteArray("picture"), QStringLiteral("png")).isEmpty();
    // Closed whether or not the writes worked, so a following backup doesn't meet a connection
    // left open here.
    storage.close();
    return ok;
}

// Returns the command's exit status, 0 for success. It runs in this process, so a Umask set by the
// caller applies to it.
int runBackup(const QString& data, const QString& target)
{
    return runDataCommand("backup", {"--data", data.toStdString(), "--to", target.toStdString()});
}

int runRestore(const QString& backup, const QString& data)
{
    return runDataCommand("restore", {"--from", backup.toStdString(), "--data", data.toStdString()});
}

bool execOn(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    // Opened without the create flag, so a wrong path fails instead of leaving a new empty
    // database behind.
    const bool opened =
        sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // sqlite3_exec runs all statements in the string, which the row that drops and recreates a
    // trigger needs.
    const bool ran = opened && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Needed after a failed open too, since SQLite usually hands back a handle even then; closing
    // null does nothing.
    sqlite3_close_v2(db);
    return ran;
}

} // namespace

// Each test works in its own temporary folder and puts the umask back, so the tests don't depend
// on their order. The two table-driven ones go through the backup and restore commands, the other
// two call the storage classes and mendOwnerOnly() directly.
class TestServiceFiles : public QObject
{
    Q_OBJECT

private slots:
    void backupTargets_data();
    void backupTargets();
    void restoredSchemas_data();
    void restoredSchemas();
    void liveDataIsOwnerOnly();
    void widerModesAreMended();
};

void TestServiceFiles::backupTargets_data()
{
    // Names the obstacle that backupTargets() sets up before the backup; "none" matches no branch
    // there and leaves the target free.
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<bool>("written");
    QTest::newRow("new folder, hostile umask") << "none" << true;
    QTest::newRow("link at the target") << "target-link" << false;
    QTest::newRow("dangling link at the target") << "target-dangling" << false;
    QTest::newRow("link at the temporary companion") << "partial-link" << false;
    QTest::newRow("unfinished temporary companion") << "partial-folder" << false;
    QTest::newRow("existing empty folder") << "target-folder" << false;
    QTest::newRow("linked files/ in the data") << "files-link" << false;
}

void TestServiceFiles::backupTargets()
{
    QFETCH(QString, prepared);
    QFETCH(bool, written);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    QVERIFY(makeDataDirectory(data));
    // What a hostile local user points the links at: must stay as it is.
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(QDir(outside).filePath(QStringLiteral("keep.txt")), "kept"));
    // Gives 0705, which differs from an owner-only mode, so a change of mode made through a link
    // would show in the comparison further down.
    QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const unsigned outsideMode = modeOf(outside);
    const QString target = root.filePath(QStringLiteral("backup"));
    // Must be the name the backup command uses for its unfinished copy, here "backup.partial";
    // otherwise the partial rows would prepare a path the command never looks at.
    const QString partial = target + QStringLiteral(".partial");
    if (prepared == QLatin1String("target-link"))
        QVERIFY(QFile::link(outside, target));
    else if (prepared == QLatin1String("target-dangling"))
        QVERIFY(QFile::link(root.filePath(QStringLiteral("nowhere")), target));
    else if (prepared == QLatin1String("partial-link"))
        QVERIFY(QFile::link(outside, partial));
    else if (prepared == QLatin1String("partial-folder"))
        QVERIFY(QDir().mkpath(QDir(partial).filePath(QStringLiteral("files"))));
    else if (prepared == QLatin1String("target-folder"))
        QVERIFY(QDir().mkpath(target));
    else if (prepared == QLatin1String("files-link")) {
        const QString files = QDir(data).filePath(QLatin1String(kPicturesFolderName));
        // The real folder has to go first, as a link can't be created over an existing name.
        QVERIFY(QDir(files).removeRecursively());
        QVERIFY(QFile::link(outside, files));
    }

    int status = -1;
    {
        const Umask hostile(kHostileUmask);
        status = runBackup(data, target);
    }
    // Any status other than 0 counts as a refusal; the exact code is not checked.
    QCOMPARE(status == 0, written);
    // Anything written or copied through one of the links would appear here as an extra entry,
    // hidden files included.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("keep.txt")});
    QCOMPARE(modeOf(outside), outsideMode);
    // Non-zero means the file is still there, as modeOf() gives 0 for a missing path.
    QCOMPARE(modeOf(QDir(outside).filePath(QStringLiteral("keep.txt"))) != 0, true);
    if (written) {
        QCOMPARE(widerThanOwner(target), QStringList());
        QVERIFY(QFileInfo::exists(QDir(target).filePath(QLatin1String(kDatabaseFileName))));
        // The one picture that makeDataDirectory() stored.
        QCOMPARE(QDir(QDir(target).filePath(QLatin1String(kPicturesFolderName))).entryList(QDir::Files).size(), 1);
        QVERIFY(!pathTaken(partial));
    } else if (prepared == QLatin1String("partial-folder")) {
        // Never removed nor reused.
        QVERIFY(QFileInfo(QDir(partial).filePath(QStringLiteral("files"))).isDir());
        QVERIFY(!pathTaken(target));
    }
}

void TestServiceFiles::restoredSchemas_data()
{
    // SQL run on the backup's database between backup and restore; an empty value leaves the
    // backup as it was written.
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<bool>("restored");
    QTest::newRow("own schema") << QByteArray() << true;
    QTest::newRow("foreign table") << QByteArray("CREATE TABLE notes(x TEXT)") << false;
    QTest::newRow("foreign index") << QByteArray("CREATE INDEX users_by_bio ON users(bio)") << false;
    QTest::newRow("foreign view") << QByteArray("CREATE VIEW everyone AS SELECT username FROM users") << false;
    QTest::newRow("foreign trigger") << QByteArray(
        "CREATE TRIGGER spy AFTER INSERT ON users BEGIN UPDATE users SET bio = 'x'; END")
                                     << false;
    // Keeps the name of one of the service's own triggers and changes its body, so comparing names
    // alone would not catch it.
    QTest::newRow("own trigger rewritten")
        << QByteArray("DROP TRIGGER messages_counted; CREATE TRIGGER messages_counted AFTER INSERT ON messages "
                      "BEGIN DELETE FROM users; END")
        << false;
}

void TestServiceFiles::restoredSchemas()
{
    QFETCH(QByteArray, change);
    QFETCH(bool, restored);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    const QString backup = root.filePath(QStringLiteral("backup"));
    QVERIFY(makeDataDirectory(data));
    QCOMPARE(runBackup(data, backup), 0);
    if (!change.isEmpty())
        QVERIFY(execOn(QDir(backup).filePath(QLatin1String(kDatabaseFileName)), change.constData()));

    const QString into = root.filePath(QStringLiteral("restored"));
    int status = -1;
    {
        const Umask hostile(kHostileUmask);
        status = runRestore(backup, into);
    }
    QCOMPARE(status == 0, restored);
    // The database must be present exactly when the restore succeeded, so a refusal may not leave
    // a copy behind.
    QCOMPARE(QFileInfo::exists(QDir(into).filePath(QLatin1String(kDatabaseFileName))), restored);
    if (restored) {
        QCOMPARE(widerThanOwner(into), QStringList());
        SqliteStorage storage;
        std::string error;
        QVERIFY2(storage.open(QDir(into).filePath(QLatin1String(kDatabaseFileName)).toStdString(), &error),
                 error.c_str());
        // Finding the user shows that the restored file holds the original rows and not just a
        // valid schema.
        QVERIFY(storage.findUser(QStringLiteral("ada")).has_value());
    } else {
        // A folder that doesn't exist lists as empty too, so a refused restore may leave no folder
        // or an empty one.
        QCOMPARE(QDir(into).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

void TestServiceFiles::liveDataIsOwnerOnly()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    SqliteStorage storage;
    FileStore files;
    std::string error;
    QString fileError;
    QString picture;
    {
        // Covers the opening and the first writes, because SQLite creates the -wal and -shm files
        // along the way, not just the database itself.
        const Umask hostile(kHostileUmask);
        QVERIFY(storage.open(QDir(data).filePath(QLatin1String(kDatabaseFileName)).toStdString(), &error));
        QVERIFY(files.open(QDir(data).filePath(QLatin1String(kPicturesFolderName)), &fileError));
        QCOMPARE(
            storage.createUser(QStringLiteral("ada"), QStringLiteral("hash"), QStringLiteral("2027-01-01T00:00:00Z")),
            StoreStatus::Ok);
        picture = files.write(QByteArray("picture"), QStringLiteral("png"));
    }
    QVERIFY(!picture.isEmpty());
    const QString database = QDir(data).filePath(QLatin1String(kDatabaseFileName));
    // Checked while the storage is still open: SQLite normally removes the -wal and -shm files
    // when the last connection closes, so an earlier close would make this loop fail.
    for (const QString& file : {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm"),
                                QDir(data).filePath(QLatin1String(kPicturesFolderName) + QLatin1Char('/') + picture)}) {
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(modeOf(file), kOwnerFileMode);
    }
    QCOMPARE(modeOf(QDir(data).filePath(QLatin1String(kPicturesFolderName))), kOwnerFolderMode);
    storage.close();
}

void TestServiceFiles::widerModesAreMended()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    const QString pictures = QDir(data).filePath(QStringLiteral("files"));
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    QVERIFY(QDir().mkpath(pictures));
    QVERIFY(writeFile(QDir(data).filePath(QStringLiteral("kestrune.db")), "db"));
    QVERIFY(writeFile(QDir(pictures).filePath(QStringLiteral("a.png")), "png"));
    QVERIFY(writeFile(outside, "outside"));
    QVERIFY(QFile::link(outside, QDir(data).filePath(QStringLiteral("link"))));
    // Modes are set with chmod, so the starting point doesn't depend on the umask the test runs
    // under.
    for (const QString& folder : {data, pictures})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), kWideFolder), 0);
    for (const QString& file : {QDir(data).filePath(QStringLiteral("kestrune.db")),
                                QDir(pictures).filePath(QStringLiteral("a.png")), outside})
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), kWideFile), 0);

    // The four mended paths are the data folder, files/, kestrune.db and a.png. The link is not
    // counted, and neither is the file it points to.
    QCOMPARE(mendOwnerOnly(data).size(), 4);
    QCOMPARE(modeOf(data), kOwnerFolderMode);
    QCOMPARE(modeOf(pictures), kOwnerFolderMode);
    QCOMPARE(modeOf(QDir(data).filePath(QStringLiteral("kestrune.db"))), kOwnerFileMode);
    QCOMPARE(modeOf(QDir(pictures).filePath(QStringLiteral("a.png"))), kOwnerFileMode);
    // A link is never followed.
    QCOMPARE(modeOf(outside), static_cast<unsigned>(kWideFile));
    // A second run finds nothing left to change and so reports nothing.
    QCOMPARE(mendOwnerOnly(data), QStringList());
}

QTEST_GUILESS_MAIN(TestServiceFiles)
#include "test_service_files.moc"
