/*
 * Checks how ChatCrypto creates, saves, loads and protects the two key files in the application's
 * data directory. Each row starts without that directory, and the tests then build the situation
 * they need on disk: a missing half, garbage content, a folder or link in place of a key file, or
 * a plain file blocking the directory itself. They compare the returned value, the exact error
 * text and what is left on disk. Error strings often start with earlier text, to show whether an
 * operation keeps or replaces it.
 */
#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace ChatCrypto;
using namespace CryptoTest;

namespace {

// The key structure takes 294 bytes, and 294 / 3 * 4 = 392 characters, with no padding.
constexpr int PublicKeyBase64Length = 392; // RSA-2048, exponent 65537, SubjectPublicKeyInfo
// Initial content of the error argument, showing whether a call left it alone or replaced it.
const QString Earlier = QStringLiteral("earlier text");

// A missing or unreadable file gives the same empty result as an empty one, so tests that need the
// file to exist must also check for content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Does not create parent directories; the caller has to make sure that they exist. The file is
// closed on return, so the content can be read back at once.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Backdates a file so that any rewrite would show in its modification time.
bool backdate(const QString& path)
{
    // The time can only be set on an open file. ReadWrite keeps the content, whereas WriteOnly
    // alone would truncate it.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime);
}

// Hidden entries are included so that a leftover temporary file with a leading dot would be
// noticed. Sorting by name gives a fixed order, private before public, that can be compared with a
// list.
QStringList directoryEntries()
{
    return QDir(IsolatedAppData::directory())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Puts a plain file where the data directory should be, so it cannot be created.
bool blockDataDirectory()
{
    // Works only while no directory exists at this path, because a directory can't be opened for
    // writing; init provides for that.
    const QString path = IsolatedAppData::directory();
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, "in the way");
}

// Expected message for a key path that is occupied by anything other than a regular file.
QString refusedText(const QString& path)
{
    return QStringLiteral("Refusing to use %1: it is a link or not a regular file.").arg(path);
}

} // namespace

// The slots share no keys or files: what a test needs on disk it creates itself, after init has
// cleared the directory.
class TestKeyStore : public QObject
{
    Q_OBJECT

private:
    IsolatedAppData dataDirectory_;

private slots:
    void initTestCase() { QVERIFY(dataDirectory_.isValid()); }

    // Runs before each row. The remove call handles a plain file at the directory's path and fails
    // harmlessly on a real directory, which wipe then clears.
    void init()
    {
        QFile::remove(IsolatedAppData::directory()); // left by blockDataDirectory
        IsolatedAppData::wipe();
    }

    void dataDirectoryAndPaths()
    {
        // Shows that the directory is absent at first, so its existence below is the work of
        // appDataDirectory.
        QVERIFY(!QFileInfo::exists(IsolatedAppData::directory()));
        QString error = Earlier;
        const QString directory = appDataDirectory(&error);
        QCOMPARE(error, Earlier);
        QVERIFY(QDir::isAbsolutePath(directory));
        QVERIFY(QFileInfo(directory).isDir());
        QCOMPARE(directory, QDir(IsolatedAppData::directory()).absolutePath());
        QVERIFY(directory.endsWith(QStringLiteral("Kestrune/Kestrune")));
        QCOMPARE(privateKeyPath(), directory + QStringLiteral("/chat_private_key.b64"));
        QCOMPARE(publicKeyPath(), directory + QStringLiteral("/chat_public_key.b64"));
    }

    void freshProfileGetsAKeyPair()
    {
        QString error = Earlier;
        QVERIFY(ensureKeyPair(&error));
        QCOMPARE(error, Earlier);
        // Exactly two entries: besides the pair itself, nothing such as a temporary file may
        // remain.
        QCOMPARE(directoryEntries(), QStringList({"chat_private_key.b64", "chat_public_key.b64"}));

        const QByteArray publicText = fileBytes(publicKeyPath());
        QCOMPARE(publicText.size(), PublicKeyBase64Length);
        const QByteArray privateText = fileBytes(privateKeyPath());
        // The text is one unbroken line, without even a final line break.
        QVERIFY(!privateText.contains('\n') && !privateText.contains(' '));

        // PKCS#1 RSAPrivateKey: SEQUENCE { INTEGER 0, INTEGER modulus, ... }.
        // PKCS#8 would have the AlgorithmIdentifier SEQUENCE after the version.
        const QByteArray privateDer = QByteArray::fromBase64(privateText);
        // These bytes open a SEQUENCE whose length is given in two bytes and lies between 1024 and
        // 1279. The header takes 4 bytes, so the version starts at offset 4.
        QVERIFY(privateDer.startsWith(QByteArray::fromHex("308204")));
        // Three bytes hold the INTEGER 0, and the fourth, 02, starts another INTEGER, the modulus.
        // In PKCS#8 a 30 would stand there.
        QCOMPARE(privateDer.mid(4, 4), QByteArray::fromHex("02010002"));

        const QByteArray messageKey(32, 'm');
        // Both halves are read back through the load functions, so this also proves that the saved
        // files form a working pair.
        const QByteArray wrapped = rsaOaepEncrypt(decodeBase64(loadPublicKey()), messageKey);
        QCOMPARE(wrapped.size(), 256);
        QCOMPARE(rsaOaepDecrypt(decodeBase64(loadPrivateKey()), wrapped), messageKey);
    }

    void secondEnsureTouchesNothing()
    {
        QVERIFY(ensureKeyPair());
        // Equal content alone would not reveal that a file was rewritten with the same bytes; the
        // old modification time does.
        QVERIFY(backdate(privateKeyPath()) && backdate(publicKeyPath()));
        const QByteArray privateBefore = fileBytes(privateKeyPath());
        const QByteArray publicBefore = fileBytes(publicKeyPath());
        // Read back from the file system instead of assuming the value that was set, since its
        // precision may differ.
        const QDateTime privateTime = QFileInfo(privateKeyPath()).lastModified();
        const QDateTime publicTime = QFileInfo(publicKeyPath()).lastModified();

        QVERIFY(ensureKeyPair());
        QCOMPARE(fileBytes(privateKeyPath()), privateBefore);
        QCOMPARE(fileBytes(publicKeyPath()), publicBefore);
        QCOMPARE(QFileInfo(privateKeyPath()).lastModified(), privateTime);
        QCOMPARE(QFileInfo(publicKeyPath()).lastModified(), publicTime);
    }

    void missingHalfRegeneratesBoth_data()
    {
        // One surviving half is of no use without its partner, so a missing file of either kind
        // leads to a whole new pair, and the surviving file is replaced.
        QTest::addColumn<bool>("removePrivate");
        QTest::addColumn<bool>("removePublic");
        QTest::newRow("public key file deleted") << false << true;
        QTest::newRow("private key file deleted") << true << false;
    }
    void missingHalfRegeneratesBoth()
    {
        QFETCH(bool, removePrivate);
        QFETCH(bool, removePublic);
        QVERIFY(ensureKeyPair());
        const QByteArray privateBefore = fileBytes(privateKeyPath());
        const QByteArray publicBefore = fileBytes(publicKeyPath());
        // Reads as "if it is to be removed, removal must succeed"; the file is left alone when the
        // flag is false.
        QVERIFY(!removePrivate || QFile::remove(privateKeyPath()));
        QVERIFY(!removePublic || QFile::remove(publicKeyPath()));

        QVERIFY(ensureKeyPair());
        const QByteArray privateAfter = fileBytes(privateKeyPath());
        const QByteArray publicAfter = fileBytes(publicKeyPath());
        // The check for content is needed because a file that is still missing would read as
        // empty, which also differs from the old key.
        QVERIFY(!privateAfter.isEmpty() && privateAfter != privateBefore);
        QVERIFY(!publicAfter.isEmpty() && publicAfter != publicBefore);
        // The new halves belong together.
        const QByteArray messageKey(32, 'n');
        QCOMPARE(rsaOaepDecrypt(decodeBase64(QString::fromLatin1(privateAfter)),
                                rsaOaepEncrypt(decodeBase64(QString::fromLatin1(publicAfter)), messageKey)),
                 messageKey);
    }

    // The content is not examined; bad keys surface when a message is opened.
    void garbageFilesCountAsPresent()
    {
        // init has removed the directory and writeFile does not create it, so it must be made
        // before the files are planted.
        QVERIFY(!appDataDirectory().isEmpty());
        QVERIFY(writeFile(privateKeyPath(), "garbage"));
        QVERIFY(writeFile(publicKeyPath(), "more garbage\n"));
        QVERIFY(ensureKeyPair());
        // Compared as raw bytes to show that the files are left as they are, while the load below
        // drops the final line break.
        QCOMPARE(fileBytes(privateKeyPath()), QByteArray("garbage"));
        QCOMPARE(loadPublicKey(), QStringLiteral("more garbage"));
    }

    void saveBlankFails_data()
    {
        // Blank text must be refused before the disk is touched: no file appears where there was
        // none, and an existing key keeps its content.
        QTest::addColumn<bool>("privateHalf");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("private, empty, no file") << true << "" << false;
        QTest::newRow("private, blank, existing file") << true << " \n\t" << true;
        QTest::newRow("public, blank, no file") << false << "  " << false;
        QTest::newRow("public, blank, existing file") << false << "\r\n" << true;
    }
    void saveBlankFails()
    {
        QFETCH(bool, privateHalf);
        QFETCH(QString, text);
        QFETCH(bool, fileExists);
        const QString path = privateHalf ? privateKeyPath() : publicKeyPath();
        // The rows with an existing file rely on the path function having created the data
        // directory, as init removed it and writeFile makes none.
        QVERIFY(!fileExists || writeFile(path, "old key"));
        QString error;
        QVERIFY(!(privateHalf ? savePrivateKey(text, &error) : savePublicKey(text, &error)));
        QCOMPARE(error, privateHalf ? QStringLiteral("Private key is empty.") : QStringLiteral("Public key is empty."));
        QCOMPARE(QFileInfo::exists(path), fileExists);
        if (fileExists)
            QCOMPARE(fileBytes(path), QByteArray("old key"));
    }

    void saveWritesTrimmedTextAndLoadTrims()
    {
        QString error = Earlier;
        // Both saves share one error string, so the single check after them covers the two.
        QVERIFY(savePrivateKey(QStringLiteral("  cHJpdmF0ZQ==\n"), &error));
        QVERIFY(savePublicKey(QStringLiteral("\tcHVibGlj \r\n"), &error));
        QCOMPARE(error, Earlier);
        // The white space is removed before writing, not just when loading, so the file holds the
        // bare base64 text.
        QCOMPARE(fileBytes(privateKeyPath()), QByteArray("cHJpdmF0ZQ=="));
        QCOMPARE(fileBytes(publicKeyPath()), QByteArray("cHVibGlj"));

        // A line break written by another tool is harmless.
        QVERIFY(writeFile(publicKeyPath(), "cHVibGlj\n"));
        QCOMPARE(loadPublicKey(&error), QStringLiteral("cHVibGlj"));
        // Reading by path returns bytes where loadPublicKey returns a string, but it trims in the
        // same way.
        QCOMPARE(readKeyFile(publicKeyPath(), &error), QByteArray("cHVibGlj"));
        QCOMPARE(error, Earlier);
    }

    void missingFileReported()
    {
        QVERIFY(!appDataDirectory().isEmpty());
        QString error = Earlier;
        QVERIFY(loadPrivateKey(&error).isEmpty());
        // A file that does not exist gets this message and not the refusal, which is for paths
        // occupied by something else.
        QCOMPARE(error, QStringLiteral("Could not open file: %1").arg(privateKeyPath()));
    }

    // A write that cannot finish reports failure, keeps the old file and
    // leaves no temporary file behind.
    void writeFailureKeepsOldFile_data()
    {
        QTest::addColumn<bool>("privateHalf");
        QTest::newRow("private key") << true;
        QTest::newRow("public key") << false;
    }
    void writeFailureKeepsOldFile()
    {
        QFETCH(bool, privateHalf);
        const QString path = privateHalf ? privateKeyPath() : publicKeyPath();
        // A non-empty directory in place of the file is not a key file: refused.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QString error;
        QVERIFY(!(privateHalf ? savePrivateKey(QStringLiteral("a2V5"), &error)
                              : savePublicKey(QStringLiteral("a2V5"), &error)));
        QCOMPARE(error, refusedText(path));
        QVERIFY(QFileInfo(path).isDir());
        // The one entry is the blocking directory itself; a leftover temporary file would make it
        // two.
        QCOMPARE(directoryEntries().size(), 1);
    }

#ifdef Q_OS_UNIX
    // A key file path that is a symbolic link, to an existing file or dangling, is
    // never read or written through: every operation on it fails with the refusal,
    // the link's target is untouched, a dangling target is not created, and the
    // other half of the pair is not replaced either.
    void linkedKeyFilesRefused_data()
    {
        QTest::addColumn<bool>("privateHalf");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("private key, link to a file") << true << false;
        QTest::newRow("private key, dangling link") << true << true;
        QTest::newRow("public key, link to a file") << false << false;
        QTest::newRow("public key, dangling link") << false << true;
    }
    void linkedKeyFilesRefused()
    {
        QFETCH(bool, privateHalf);
        QFETCH(bool, dangling);
        // Lies outside the data directory, so a write through the link would change a file that
        // the key store has no business with. It is deleted when the test function returns.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        const QByteArray targetContent("someone else's file");
        if (!dangling)
            QVERIFY(writeFile(target, targetContent));
        // Starts from a complete, valid pair, so that the link is the only thing wrong when one
        // half is replaced.
        QVERIFY(generateKeyPair());
        const QString linked = privateHalf ? privateKeyPath() : publicKeyPath();
        const QString other = privateHalf ? publicKeyPath() : privateKeyPath();
        const QByteArray otherBefore = fileBytes(other);
        QVERIFY(QFile::remove(linked));
        // The first argument is the target, the second the name of the link. The target need not
        // exist, which is how the dangling rows are made.
        QVERIFY(QFile::link(target, linked));

        QString error;
        QVERIFY(privateHalf ? loadPrivateKey(&error).isEmpty() : loadPublicKey(&error).isEmpty());
        QCOMPARE(error, refusedText(linked));
        // Cleared before each operation; otherwise the same message left by the previous one would
        // satisfy the next comparison.
        error.clear();
        QVERIFY(!(privateHalf ? savePrivateKey(QStringLiteral("a2V5"), &error)
                              : savePublicKey(QStringLiteral("a2V5"), &error)));
        QCOMPARE(error, refusedText(linked));
        error.clear();
        QVERIFY(!generateKeyPair(&error));
        QCOMPARE(error, refusedText(linked));
        error.clear();
        // A dangling link looks like a missing file to a check that follows links. Treating it so
        // would start a new generation, but the refusal is expected here too.
        QVERIFY(!ensureKeyPair(&error));
        QCOMPARE(error, refusedText(linked));

        // This check follows no link, since it asks for the target's own path. In the dangling
        // rows the target must still be absent.
        QCOMPARE(QFileInfo::exists(target), !dangling);
        if (!dangling)
            QCOMPARE(fileBytes(target), targetContent);
        // The link itself must survive; replacing it with a regular key file would also count as a
        // failure.
        QVERIFY(QFileInfo(linked).isSymLink());
        QCOMPARE(fileBytes(other), otherBefore);
    }
#endif

    void generateReportsTheFailingSave_data()
    {
        QTest::addColumn<bool>("blockPrivate");
        QTest::addColumn<QString>("expected");
        // A refused path of either half stops the generation before anything is written.
        QTest::newRow("private key file") << true << refusedText(QStringLiteral("%1"));
        QTest::newRow("public key file") << false << refusedText(QStringLiteral("%1"));
    }
    void generateReportsTheFailingSave()
    {
        QFETCH(bool, blockPrivate);
        QFETCH(QString, expected);
        const QString blocked = blockPrivate ? privateKeyPath() : publicKeyPath();
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
        // Unlike the save functions in the unusable directory, generation replaces the earlier
        // text with its own message.
        QString error = Earlier;
        QVERIFY(!generateKeyPair(&error));
        QCOMPARE(error, expected.arg(blocked));
        // The half that was not blocked must not have been written either, in whichever order the
        // two are saved; otherwise a key without its partner would remain.
        QVERIFY(!QFileInfo::exists(blockPrivate ? publicKeyPath() : privateKeyPath()));
    }

    // "... path is empty." never hides an earlier message.
    void unusableDirectory_data()
    {
        // The name selects the call in unusableDirectory, where any name not listed there runs
        // ensureKeyPair.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<QString>("expected");
        const QString noPrivatePath = QStringLiteral("Private key path is empty.");
        const QString noPublicPath = QStringLiteral("Public key path is empty.");
        // With an empty start text the generic message is filled in. With earlier text the save
        // and load functions keep it, because it may already give the real reason.
        QTest::newRow("save private, no earlier text") << "savePrivate"
                                                       << "" << noPrivatePath;
        QTest::newRow("save private, earlier text") << "savePrivate" << Earlier << Earlier;
        QTest::newRow("save public, no earlier text") << "savePublic"
                                                      << "" << noPublicPath;
        QTest::newRow("save public, earlier text") << "savePublic" << Earlier << Earlier;
        QTest::newRow("load private, no earlier text") << "loadPrivate"
                                                       << "" << noPrivatePath;
        QTest::newRow("load private, earlier text") << "loadPrivate" << Earlier << Earlier;
        QTest::newRow("load public, earlier text") << "loadPublic" << Earlier << Earlier;
        // Key generation saves with an error text of its own.
        QTest::newRow("generate, earlier text") << "generate" << Earlier << noPrivatePath;
        QTest::newRow("ensure, earlier text") << "ensure" << Earlier << noPrivatePath;
    }
    void unusableDirectory()
    {
        QFETCH(QString, operation);
        QFETCH(QString, startError);
        QFETCH(QString, expected);
        QVERIFY(blockDataDirectory());
        // When the directory can't be created, the paths are empty instead of pointing to some
        // other place.
        QVERIFY(privateKeyPath().isEmpty());
        QVERIFY(publicKeyPath().isEmpty());

        QString error = startError;
        // Save, generate and ensure return success directly; for the load functions a non-empty
        // key stands for success, so one check below fits all operations.
        bool ok = true;
        if (operation == QLatin1String("savePrivate"))
            ok = savePrivateKey(QStringLiteral("a2V5"), &error);
        else if (operation == QLatin1String("savePublic"))
            ok = savePublicKey(QStringLiteral("a2V5"), &error);
        else if (operation == QLatin1String("loadPrivate"))
            ok = !loadPrivateKey(&error).isEmpty();
        else if (operation == QLatin1String("loadPublic"))
            ok = !loadPublicKey(&error).isEmpty();
        else if (operation == QLatin1String("generate"))
            ok = generateKeyPair(&error);
        else
            ok = ensureKeyPair(&error);
        QVERIFY(!ok);
        QCOMPARE(error, expected);
    }

    void unusableDirectoryReported()
    {
        QVERIFY(blockDataDirectory());
        QString error;
        QVERIFY(appDataDirectory(&error).isEmpty());
        // Asked directly, the directory function names the path it could not create, which the
        // generic path messages do not.
        QCOMPARE(error, QStringLiteral("Could not create app data directory: %1").arg(IsolatedAppData::directory()));
    }

#ifdef Q_OS_UNIX
    // Owner-only from the start, whatever the umask, and also when an older
    // file with wider rights is replaced.
    void privateKeyFileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("oldFileWithWideRights");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a world-readable file") << true;
    }
    void privateKeyFileIsOwnerOnly()
    {
        QFETCH(bool, oldFileWithWideRights);
        // The data home too: made 0700 whatever the umask.
        const mode_t homeUmask = ::umask(0);
        // init has removed the directory, so this call creates it under the cleared umask.
        const QString home = appDataDirectory();
        ::umask(homeUmask);
        QVERIFY(!home.isEmpty());
        struct stat homeStatus = {};
        QCOMPARE(::stat(QFile::encodeName(home).constData(), &homeStatus), 0);
        // The mask drops the file type bits and keeps the permissions together with the setuid,
        // setgid and sticky bits, none of which may be set.
        QCOMPARE(homeStatus.st_mode & 07777, mode_t(0700));
        if (oldFileWithWideRights) {
            QVERIFY(writeFile(privateKeyPath(), "old"));
            // Set explicitly, because the mode of a newly written file would depend on the umask;
            // chmod does not.
            QVERIFY(::chmod(QFile::encodeName(privateKeyPath()).constData(), 0666) == 0);
        }
        const mode_t savedUmask = ::umask(0);
        // The results are stored and checked only after the umask is restored. A failing QVERIFY
        // returns at once and would leave the umask at 0 for the tests that follow.
        const bool saved = savePrivateKey(QStringLiteral("a2V5"));
        const bool generated = generateKeyPair();
        ::umask(savedUmask);
        QVERIFY(saved && generated);

        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(privateKeyPath()).constData(), &status), 0);
        // Examined after both a save and a generation, so the mode must also hold when generation
        // replaces a file that was just saved.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(directoryEntries(), QStringList({"chat_private_key.b64", "chat_public_key.b64"}));
    }
#endif

    // init runs before tests and not after them, so whatever the last one left is cleared here, in
    // the same order: first a possible blocking file, then the directory.
    void cleanupTestCase()
    {
        QFile::remove(IsolatedAppData::directory());
        IsolatedAppData::wipe();
    }
};

// Runs the slots under a QCoreApplication without a display, in the order they are declared.
QTEST_GUILESS_MAIN(TestKeyStore)
#include "test_keystore.moc"
