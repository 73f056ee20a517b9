// Servers against the real local service: the owner creates one, sees it in the
// rail, opens it and gives it an icon; someone else can neither change the icon
// nor is offered to.
#include "app/startup.h"
#include "devsupport/serviceprocess.h"
#include "tests/support/isolatedappdata.h"
#include "tests/ui/serverstestsupport.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

using namespace ServersTest;

namespace {
constexpr int kEnglish = 1;
const QString kPassword = QStringLiteral("correct horse battery");
const QString kServerName = QStringLiteral("Kodklubben");
} // namespace

// One service process serves the whole class, so alice and bob are two accounts of the same
// service and bob can be tried against a server that alice made. The data folder and the folder
// for picture files live as long as the test object, longer than the windows.
class TestServersService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownerCreatesOpensAndSetsTheIcon();

private:
    // Returns null when the window is not exposed or the main page does not come in time, so
    // callers check the pointer before using it.
    std::unique_ptr<MainWindow> signedIn(const QString& username);
    static ServersRail* rail(MainWindow& window) { return window.findChild<ServersRail*>(); }

    ServiceProcess service_;
    std::unique_ptr<IsolatedAppData> home_;
    QTemporaryDir files_;
};

void TestServersService::initTestCase()
{
    Startup::setApplicationIdentity();
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    QVERIFY(files_.isValid());
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    // Set before the first window is built, since signedIn() hands MainWindow a language and no
    // address.
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
}

// A new account, signed in through the sign-in page, on the main page.
std::unique_ptr<MainWindow> TestServersService::signedIn(const QString& username)
{
    auto window = std::make_unique<MainWindow>(kEnglish);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    const WindowParts w(*window);
    w.usernameInput->setText(username);
    w.passwordInput->setText(kPassword);
    QTest::mouseClick(w.ghostButton, Qt::LeftButton);
    // Signing in needs an answer from the real service, so the page changes some time after the
    // click.
    if (!QTest::qWaitFor([&] { return w.pageStack->currentWidget() == w.mainPage; }))
        return nullptr;
    // From here the periodic refresh stays quiet, and later changes come from the test's own
    // steps.
    w.refreshTimer->stop();
    return window;
}

void TestServersService::ownerCreatesOpensAndSetsTheIcon()
{
    MessageBoxes::Recorder boxes;
    // Kept outside the block because bob uses the id after alice's window is gone.
    QString groupId;
    {
        std::unique_ptr<MainWindow> alice = signedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        const WindowParts w(*alice);
        QTRY_COMPARE(rail(*alice)->serverButtons().size(), 0);

        // Prepared before the click, so the handler is in place when the dialog appears. The two
        // leading spaces are typed on purpose: the title compared below has none.
        whenShown<CreateServerDialog>([](CreateServerDialog* dialog) {
            QTest::keyClicks(dialog->nameInput, QStringLiteral("  ") + kServerName);
            QTest::keyClick(dialog->nameInput, Qt::Key_Return);
        });
        QTest::mouseClick(w.addServerButton, Qt::LeftButton);

        // The page opens with the list that holds the new server, under its name.
        QTRY_COMPARE(w.centerTitle->text(), kServerName);
        QCOMPARE(w.centerStack->currentWidget(), w.chatPage);
        QCOMPARE(rail(*alice)->serverButtons().size(), 1);
        QPushButton* button = rail(*alice)->serverButtons().first();
        // Without an icon the button shows the first letter of "Kodklubben"; once the icon is
        // there, the text is empty.
        QCOMPARE(button->text(), QStringLiteral("K"));
        QVERIFY(button->isChecked());
        groupId = rail(*alice)->openServerId();
        QVERIFY(!groupId.isEmpty());

        // The owner is offered the icon and uploads one; the rail shows it.
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(QColor(30, 160, 90));
        const QString iconPath = files_.filePath(QStringLiteral("icon.png"));
        QVERIFY(image.save(iconPath, "PNG"));
        FileDialogs::Script script({iconPath});
        QStringList offered;
        // The entries are read before one is chosen, so `offered` is filled by the time the file
        // dialog has been asked for.
        whenShown<QMenu>([&](QMenu* menu) {
            offered = actionTexts(menu);
            choose(menu, QStringLiteral("Upload server icon"));
        });
        rightClick(button);
        QTRY_COMPARE(script.asked().size(), 1);
        QCOMPARE(offered, (QStringList{QStringLiteral("Upload server icon"), QStringLiteral("Open server")}));
        // The button is taken from the rail again on each try, and the empty check comes first
        // because first() needs an element.
        QTRY_VERIFY(!rail(*alice)->serverButtons().isEmpty()
                    && !rail(*alice)->serverButtons().first()->icon().isNull());
        QCOMPARE(rail(*alice)->serverButtons().first()->text(), QString());
        QVERIFY(boxes.shown().isEmpty());
    }

    // Someone else does not see it, is offered nothing, and the service refuses
    // the icon with its own words.
    std::unique_ptr<MainWindow> bob = signedIn(QStringLiteral("bob"));
    QVERIFY(bob);
    ApiClient* api = &bob->serviceClient();
    // The spy exists before the request. Without waiting for a list, a count of 0 could just mean
    // that no answer has come yet.
    QSignalSpy listed(api, &ApiClient::serversLoaded);
    api->fetchServers();
    QVERIFY(listed.wait());
    QCOMPARE(rail(*bob)->serverButtons().size(), 0);
    FileDialogs::Script script({files_.filePath(QStringLiteral("icon.png"))});
    // Skips the menu and asks the rail directly; a file is ready, yet no dialog may be opened for
    // someone who is not the owner.
    rail(*bob)->chooseServerIcon(groupId);
    QVERIFY(script.asked().isEmpty());

    QSignalSpy refused(api, &ApiClient::serverIconUploadFailed);
    // Goes past the rail to the client, so that the refusal comes from the service itself.
    api->uploadServerIcon(groupId, files_.filePath(QStringLiteral("icon.png")));
    QVERIFY(refused.wait());
    QCOMPARE(refused.first().at(0).toString(), groupId);
    // The recorder has run since alice's part, which left it empty, so this one box belongs to
    // bob's upload.
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.shown().first().text,
             QStringLiteral("The server icon could not be uploaded: ") + refused.first().at(1).toString());
    // With an empty reason the comparison above would still hold for the bare prefix.
    QVERIFY(!refused.first().at(1).toString().isEmpty());
}

QTEST_MAIN(TestServersService)
#include "test_servers_service.moc"
