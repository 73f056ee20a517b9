// The client's own folder and process: a data home only its user reads, and
// no core dump of a process that holds the session cookie and the keys.
#include "base/coredumps.h"
#include "base/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

constexpr mode_t kPermissionBits = 07777;

// Gives 0 when stat fails, so a folder that was never made cannot match 0700.
mode_t modeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & kPermissionBits : 0;
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void dataHomeIsTheUsersAlone_data();
    void dataHomeIsTheUsersAlone();
    void coreDumpsAreOff();
};

void TestPrivateFiles::dataHomeIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("prepared"); // what is at the path before
    QTest::addColumn<bool>("ensured");
    QTest::newRow("nothing yet, hostile umask") << "none" << true;
    QTest::newRow("a folder an older version made 0755") << "wide" << true;
    QTest::newRow("a folder already 0700") << "private" << true;
    QTest::newRow("a file in its place") << "file" << false;
}

void TestPrivateFiles::dataHomeIsTheUsersAlone()
{
    QFETCH(QString, prepared);
    QFETCH(bool, ensured);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Several levels deep, so in the "nothing yet" row ensure has to create the parents too.
    const QString home = root.filePath(QStringLiteral("share/Kestrune/Kestrune"));
    if (prepared == QLatin1String("wide") || prepared == QLatin1String("private")) {
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chmod(QFile::encodeName(home).constData(), prepared == QLatin1String("wide") ? 0755 : 0700), 0);
    } else if (prepared == QLatin1String("file")) {
        QVERIFY(QDir().mkpath(QFileInfo(home).absolutePath()));
        QFile file(home);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // With a umask of 0 nothing is masked out of a new folder's mode, so 0700 can only come from
    // ensure itself. The umask belongs to the whole process and a failing QCOMPARE returns at
    // once, so the old value is put back before the first check.
    const mode_t saved = ::umask(0);
    const bool result = PrivateFolder::ensure(home);
    ::umask(saved);
    QCOMPARE(result, ensured);
    if (ensured)
        QCOMPARE(modeOf(home), mode_t(0700));
}

void TestPrivateFiles::coreDumpsAreOff()
{
    QVERIFY(CoreDumps::disable());
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &limit), 0);
    QCOMPARE(limit.rlim_cur, rlim_t(0));
    // The hard limit must be 0 as well: a process may raise its soft limit up to the hard one, but
    // without privileges it cannot raise the hard one again.
    QCOMPARE(limit.rlim_max, rlim_t(0));
#if defined(__linux__)
    // The resource limit does not hold back dumps that the kernel pipes to a handler program, so
    // on Linux the process must also be marked as not dumpable.
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#endif
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_privatefiles.moc"
