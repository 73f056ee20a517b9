// The secret store of the desktop through QtKeychain: against a private
// Secret Service (a D-Bus session bus of this test's own with GNOME Keyring
// on it, unlocked with a throwaway password) and with no store at all. Each
// case runs in its own process (see CMakeLists.txt): the bus a process first
// uses is the one it keeps.
#include "app/keychainsecretstore.h"
#include "tests/support/privatebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {
constexpr int kStartMs = 10000;

struct Answer
{
    SecretStore::Outcome outcome;
    QByteArray secret;
};

// Runs one call of the store and waits for its answer.
template <class Call> std::optional<Answer> wait(Call call)
{
    std::optional<Answer> answer;
    call([&answer](SecretStore::Outcome outcome, const QByteArray& secret) { answer = Answer{outcome, secret}; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, kStartMs))
        return std::nullopt;
    return answer;
}
} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void keepsReadsAndDeletesInASecretService();
    void withoutAStoreEveryCallIsUnavailable();

private:
    // Starts the private bus and GNOME Keyring on it; false (with why) when it cannot.
    bool startSecretService(QString* why);

    QTemporaryDir home_;
    PrivateBus bus_; // the keyring daemon leaves with the bus it serves
};

bool TestSecretStore::startSecretService(QString* why)
{
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (keyring.isEmpty()) {
        *why = QStringLiteral("gnome-keyring-daemon is not installed (./dev deps)");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"data", "runtime", "config"})
        QDir(home_.path()).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(home_.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
    // This process talks to that bus from now on, and only to it.
    if (!bus_.start(environment, why))
        return false;
    environment = bus_.environmentOnIt(environment);

    // --unlock creates the login keyring with the password read from standard input.
    QProcess unlock;
    unlock.setProcessEnvironment(environment);
    unlock.start(keyring, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!unlock.waitForStarted(kStartMs)) {
        *why = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    unlock.write("throwaway test password");
    unlock.closeWriteChannel();
    if (!unlock.waitForFinished(kStartMs) || unlock.exitCode() != 0) {
        *why =
            QStringLiteral("gnome-keyring-daemon --unlock failed: ") + QString::fromUtf8(unlock.readAllStandardError());
        return false;
    }
    return true;
}

void TestSecretStore::keepsReadsAndDeletesInASecretService()
{
    QVERIFY(home_.isValid());
    QString why;
    QVERIFY2(startSecretService(&why), qPrintable(why));

    KeychainSecretStore store(QStringLiteral("Kestrune test"));
    const QString key = QStringLiteral("session http://127.0.0.1:8443");
    const QByteArray cookie = "kestrune_session=3f9a\nother=1\n";

    std::optional<Answer> answer = wait([&](SecretStore::Handler done) { store.read(key, done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::NotFound);

    answer = wait([&](SecretStore::Handler done) { store.write(key, cookie, done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::Done);

    // A second store object, as after a restart, reads what the first wrote.
    KeychainSecretStore again(QStringLiteral("Kestrune test"));
    answer = wait([&](SecretStore::Handler done) { again.read(key, done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::Done);
    QCOMPARE(answer->secret, cookie);
    // Another key, another secret.
    answer = wait([&](SecretStore::Handler done) { again.read(key + QStringLiteral("x"), done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::NotFound);

    answer = wait([&](SecretStore::Handler done) { again.remove(key, done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::Done);
    answer = wait([&](SecretStore::Handler done) { store.read(key, done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::NotFound);

    // Nothing of it in a file below the home: the keyring file holds it encrypted.
    const QStringList files = QDir(home_.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : files) {
        QFile file(home_.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("kestrune_session=3f9a"));
    }
}

void TestSecretStore::withoutAStoreEveryCallIsUnavailable()
{
    // A bus address where nothing listens: no Secret Service, no wallet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-test-bus");
    KeychainSecretStore store(QStringLiteral("Kestrune test"));
    const QString key = QStringLiteral("session http://127.0.0.1:8443");
    std::optional<Answer> answer = wait([&](SecretStore::Handler done) { store.write(key, "x=1", done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::Unavailable);
    answer = wait([&](SecretStore::Handler done) { store.read(key, done); });
    QVERIFY(answer);
    QCOMPARE(answer->outcome, SecretStore::Outcome::Unavailable);
    QVERIFY(answer->secret.isEmpty());
    // And no file was written in its place.
    QVERIFY(!QFile::exists(QDir::home().filePath(QStringLiteral(".config/Kestrune test.ini"))));
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secretstore.moc"
