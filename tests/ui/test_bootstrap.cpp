// Signing in against the real local service: the key pair of a fresh
// installation, its registration under this device, the own device keys and
// the signed-in main page.
#include "app/startup.h"
#include "devsupport/serviceprocess.h"
#include "tests/support/isolatedappdata.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int kEnglish = 1;
const QString kPassword = QStringLiteral("correct horse battery");

QString dataFile(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

QString privateKeyFile() { return dataFile(QStringLiteral("chat_private_key.b64")); }
QString publicKeyFile() { return dataFile(QStringLiteral("chat_public_key.b64")); }

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

// The entries of a device key list that belong to `deviceId`.
QJsonArray keysOf(const QJsonArray& keys, const QString& deviceId)
{
    QJsonArray found;
    for (const QJsonValue& key : keys) {
        if (key.toObject().value(QStringLiteral("deviceId")).toString() == deviceId)
            found.append(key);
    }
    return found;
}

// The public key listed for `deviceId`; empty when there is none.
QByteArray keyOfDevice(const QJsonArray& keys, const QString& deviceId)
{
    const QJsonArray found = keysOf(keys, deviceId);
    if (found.isEmpty())
        return {};
    return found.first().toObject().value(QStringLiteral("publicKeyBase64")).toString().toLatin1();
}

} // namespace

class TestBootstrap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstSignInOnFreshInstallation();
    void laterSignInRegistersAgain_data();
    void laterSignInRegistersAgain();

private:
    std::unique_ptr<MainWindow> openWindow();
    // Fills the fields, presses the button and waits for the main page.
    bool signIn(MainWindow& window, const QString& username, bool createAccount);
    // The account's device keys as the service lists them now.
    QJsonArray serviceDeviceKeys(MainWindow& window);

    ServiceProcess service_;
    std::unique_ptr<IsolatedAppData> home_;
};

void TestBootstrap::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
}

void TestBootstrap::init()
{
    // A fresh installation per test function.
    // The previous installation goes first, so that its HOME comes back before the next one is set.
    home_.reset();
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(home_->homePath()));
}

void TestBootstrap::cleanup() { home_.reset(); }

std::unique_ptr<MainWindow> TestBootstrap::openWindow()
{
    auto window = std::make_unique<MainWindow>(kEnglish);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

bool TestBootstrap::signIn(MainWindow& window, const QString& username, bool createAccount)
{
    const WindowParts w(window);
    w.usernameInput->setText(username);
    w.passwordInput->setText(kPassword);
    QTest::mouseClick(createAccount ? w.ghostButton : w.primaryButton, Qt::LeftButton);
    return QTest::qWaitFor([&] { return w.pageStack->currentWidget() == w.mainPage; });
}

QJsonArray TestBootstrap::serviceDeviceKeys(MainWindow& window)
{
    ApiClient* api = &window.serviceClient();
    QSignalSpy loaded(api, &ApiClient::myDeviceKeysLoaded);
    api->fetchMyDeviceKeys();
    if (!loaded.wait())
        return {};
    return loaded.last().at(0).toJsonArray();
}

void TestBootstrap::firstSignInOnFreshInstallation()
{
    QVERIFY(!QFile::exists(privateKeyFile()));
    QVERIFY(!QFile::exists(publicKeyFile()));
    std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    const WindowParts w(*window);
    const QString deviceId = w.api->deviceId();
    QCOMPARE(readFile(dataFile(QStringLiteral("device_id.txt"))), deviceId.toUtf8());

    QSignalSpy registered(w.api, &ApiClient::deviceKeyRegistered);
    QSignalSpy registerFailed(w.api, &ApiClient::deviceKeyRegisterFailed);
    QVERIFY(signIn(*window, QStringLiteral("  Alice "), true));

    QCOMPARE(window->state().myUsername, QStringLiteral("alice"));
    QCOMPARE(w.footerAvatar->text(), QStringLiteral("AL"));
    QCOMPARE(w.myName->text(), QStringLiteral("alice"));
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(w.refreshTimer->isActive());

    // Both key files were made, and the public one was registered for this device.
    QVERIFY(QFile::exists(privateKeyFile()));
    const QByteArray publicKey = readFile(publicKeyFile());
    QVERIFY(!publicKey.isEmpty());
    QTRY_COMPARE(registered.count(), 1);
    QCOMPARE(registerFailed.count(), 0);
    // The window's own list gets this device during this sign-in, though it
    // was first asked for before the registration was answered.
    QTRY_COMPARE(keyOfDevice(window->state().myDeviceKeys, deviceId), publicKey);
    // And the service lists it under this device's identifier.
    QCOMPARE(keysOf(serviceDeviceKeys(*window), deviceId).size(), 1);
    QCOMPARE(keyOfDevice(serviceDeviceKeys(*window), deviceId), publicKey);

    // The user's data arriving again keeps the one refresh timer.
    QSignalSpy meLoaded(w.api, &ApiClient::meLoaded);
    w.api->fetchMe();
    QVERIFY(meLoaded.wait());
    QList<QTimer*> running;
    for (QTimer* timer : window->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() == MainWindow::kRefreshIntervalMs)
            running.append(timer);
    }
    QCOMPARE(running, QList<QTimer*>{w.refreshTimer});
    QCOMPARE(w.pageStack->currentWidget(), w.mainPage);
    QCOMPARE(readFile(publicKeyFile()), publicKey);
}

void TestBootstrap::laterSignInRegistersAgain_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("deletePublicKey");

    QTest::newRow("key files kept: the same key again") << "bob" << false;
    QTest::newRow("public key deleted: a new pair replaces it") << "carol" << true;
}

void TestBootstrap::laterSignInRegistersAgain()
{
    QFETCH(QString, username);
    QFETCH(bool, deletePublicKey);

    QString deviceId;
    QByteArray firstKey;
    {
        std::unique_ptr<MainWindow> first = openWindow();
        QVERIFY(first);
        QSignalSpy registered(&first->serviceClient(), &ApiClient::deviceKeyRegistered);
        QVERIFY(signIn(*first, username, true));
        QTRY_COMPARE(registered.count(), 1);
        deviceId = first->serviceClient().deviceId();
        firstKey = readFile(publicKeyFile());
        QVERIFY(!firstKey.isEmpty());
    }
    if (deletePublicKey)
        QVERIFY(QFile::remove(publicKeyFile()));

    // The next start of the same installation.
    std::unique_ptr<MainWindow> second = openWindow();
    QVERIFY(second);
    const WindowParts w(*second);
    QCOMPARE(w.api->deviceId(), deviceId);
    QSignalSpy registered(w.api, &ApiClient::deviceKeyRegistered);
    QVERIFY(signIn(*second, username, false));
    QTRY_COMPARE(registered.count(), 1);

    const QByteArray secondKey = readFile(publicKeyFile());
    QVERIFY(!secondKey.isEmpty());
    QCOMPARE(secondKey == firstKey, !deletePublicKey);
    QTRY_COMPARE(keyOfDevice(second->state().myDeviceKeys, deviceId), secondKey);
    // One entry for this device, holding the key on disk now.
    const QJsonArray listed = serviceDeviceKeys(*second);
    QCOMPARE(keysOf(listed, deviceId).size(), 1);
    QCOMPARE(keyOfDevice(listed, deviceId), secondKey);
}

QTEST_MAIN(TestBootstrap)
#include "test_bootstrap.moc"
