// The profile picture (the file checks, the circle, the upload and the picture
// kept by the service) and the user menu, in the window against the HTTP fixture.
#include "tests/ui/chatwindowfixture.h"

#include "ui/profile/avatarcheck.h"
#include "ui/profile/profilefooter.h"
#include "ui/settings/accountpage.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/filedialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace ChatWindowTest;

namespace {

// Works the profile picture and the user menu by mouse and keyboard, then compares labels, warning
// boxes and the requests that reached the fake service. start() gives each test a fresh folder and
// signed-in window with an upload route that succeeds, which a test may replace afterwards. A file
// choice is queued in a FileDialogs::Script before the press that opens the dialog. The traffic
// has to be waited out before results are read. cleanup() drops window and folder after each data
// row, while app data and key pair last for the run.
constexpr int kSwedish = 0;
constexpr int kEnglish = 1;
const QString kMe = QStringLiteral("alice");
const QByteArray kUploadPath = "/api/profile/avatar/upload";
const QByteArray kMyAvatarPath = "/api/users/alice/avatar";
// An upper limit and not a fixed delay: the wait ends as soon as the requests are idle.
constexpr int kUploadWaitMs = 60000;

// The result is empty when the toolkit has no writer for the format. That matters for WEBP, whose
// support comes with a separate image plugin.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage starts with undefined pixels, so it is filled before use.
    image.fill(colour);
    return image;
}

// A real picture, padded with bytes the decoder never reads to exactly `size` bytes.
QByteArray pngOfSize(qint64 size)
{
    QByteArray bytes = encoded(filled(40, 30, Qt::red), "PNG");
    // `size` must not be below the length of the encoded picture. The 5,242,880 and 5,242,881 byte
    // files therefore hold the same picture and differ by one trailing zero.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure. The file is flushed and closed when `file` goes out of
    // scope, so the caller finds it complete.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a picture row of the table leaves at `path`.
using Maker = std::function<bool(const QString& path)>;
// The bytes are captured by value, because the function is called in the test, after the data
// function that made them has returned.
Maker withBytes(const QByteArray& bytes)
{
    return [bytes](const QString& path) { return writeFile(path, bytes); };
}

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void chosenFileIsCheckedBeforeUpload_data();
    void chosenFileIsCheckedBeforeUpload();
    void cancelledDialogSendsNothing();
    void circleAtEverySize_data();
    void circleAtEverySize();
    void nonSquarePictureIsStretched();
    void uploadShowsThePictureEverywhere();
    void twoUploadsInARow();
    void failedUploadShowsTheServiceText();
    void pictureKeptByTheService_data();
    void pictureKeptByTheService();
    void menuEntries_data();
    void menuEntries();
    void menuFromTheKeyboard();

private:
    bool start(int language = kEnglish);
    ProfileFooter* footer() const { return qobject_cast<ProfileFooter*>(fixture_->w.sideFooter); }
    // A press on the footer's picture, as the user changes it.
    void pressPicture()
    {
        // geometry() is in the coordinates of the label's parent, so its centre can be used as a
        // position in the footer, which receives the press itself.
        QTest::mouseClick(fixture_->w.sideFooter, Qt::LeftButton, Qt::NoModifier,
                          fixture_->w.footerAvatar->geometry().center());
    }
    QString picturePath(const QString& name, const QByteArray& bytes)
    {
        const QString path = files_->filePath(name);
        // Needs start() to have made files_. An empty string tells that the file could not be
        // written.
        return writeFile(path, bytes) ? path : QString();
    }
    // Counts upload requests that arrived, whatever the service answered, so a refused upload
    // counts as well.
    int uploads() const { return fixture_->requests.requestsTo(QStringLiteral("POST ") + kUploadPath).size(); }
    // Opens the user menu with a press on the footer's free space (or from the
    // keyboard) and chooses entry `index` (separator excluded) once it shows; its texts in order.
    QStringList chooseFromMenu(int index, bool keyboard = false);

    std::unique_ptr<IsolatedAppData> userData_;
    std::unique_ptr<QTemporaryDir> files_;
    KeyPair myKey_;
    // Declared last, so that the window is destroyed before the folder and the app data it may
    // use.
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestProfile::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
}

void TestProfile::cleanup()
{
    // The window goes first, while the folder with the chosen file is still there.
    fixture_.reset();
    files_.reset();
}

bool TestProfile::start(int language)
{
    files_ = std::make_unique<QTemporaryDir>();
    fixture_ = std::make_unique<SignedInWindow>();
    // The route is in place before the window starts. Tests that want another answer set the same
    // route again after start().
    fixture_->server.setRoute("POST", kUploadPath, FakeHttpServer::Reply::json(200, QByteArray("{}")));
    // The folder is tested first, so the window is not started when there is nowhere to put the
    // files.
    return files_->isValid() && fixture_->start(language, kMe, myKey_.publicBase64);
}

void TestProfile::chosenFileIsCheckedBeforeUpload_data()
{
    QTest::addColumn<QString>("name");
    // A function and not plain bytes, because the folder does not exist until the test calls
    // start(), and because a FIFO or a missing file cannot be given as bytes.
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QString>("warning"); // empty: accepted and uploaded

    const QString tooLarge = QStringLiteral("File too large (max 5 MB).");
    const QString invalidFormat = QStringLiteral("Invalid format.");
    const QString notAnImage = QStringLiteral("The file is not a PNG, JPEG, GIF or WebP image.");
    // A sound picture for the suffix rows, so that the file name alone decides their outcome.
    const QByteArray png = encoded(filled(40, 30, Qt::red), "PNG");

    // 5 × 1024 × 1024 = 5,242,880, so the limit itself is still accepted and the next row is the
    // first size refused.
    QTest::newRow("exactly 5,242,880 bytes") << "big.png" << withBytes(pngOfSize(5242880)) << QString();
    QTest::newRow("one byte more") << "big.png" << withBytes(pngOfSize(5242881)) << tooLarge;
    // Both size and suffix are unacceptable here. The expected text fixes the order: size is
    // judged before type.
    QTest::newRow("oversized of any type gets the size text")
        << "big.txt" << withBytes(QByteArray(5242881, 'x')) << tooLarge;
    QTest::newRow("capital suffix") << "PHOTO.PNG" << withBytes(png) << QString();
    QTest::newRow("jpeg") << "me.jpeg" << withBytes(encoded(filled(20, 20, Qt::blue), "JPEG")) << QString();
    // The name contains "tar" and "gz", and what follows the last dot is judged, although the
    // content is a sound PNG.
    QTest::newRow("last suffix counts") << "archive.tar.gz" << withBytes(png) << invalidFormat;
    QTest::newRow("no dot, no suffix") << "png" << withBytes(png) << invalidFormat;
    QTest::newRow("text renamed .png") << "notes.png" << withBytes("just some notes\n") << notAnImage;
    // A BMP is a real picture that the toolkit can decode, so being decodable is not enough: the
    // content must be one of the four listed types.
    QTest::newRow("another image type renamed .png")
        << "drawing.png" << withBytes(encoded(filled(20, 20, Qt::green), "BMP")) << notAnImage;
    // Half of the file still starts with the PNG signature, so a check of the first bytes alone
    // would accept it.
    QTest::newRow("header only") << "cut.png" << withBytes(png.left(png.size() / 2)) << notAnImage;
    // One pixel over on one side with 16,002 pixels in all: the limit holds for each side and not
    // for the area. The file itself is small, so the size check does not catch it first.
    QTest::newRow("decoded size absurd") << "wide.png" << withBytes(encoded(filled(8001, 2, Qt::red), "PNG"))
                                         << QStringLiteral("The picture is too large (at most 8000 × 8000 pixels).");
    // Opening a FIFO for reading normally waits for a writer. The file type has to be looked at
    // before the open, or this row would hang.
    QTest::newRow("FIFO") << "pipe.png"
                          << Maker([](const QString& path) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; })
                          << QStringLiteral("The chosen item is not a regular file.");
    // Reports success without creating anything, like a file that vanished after it was chosen.
    QTest::newRow("gone") << "gone.png" << Maker([](const QString&) { return true; })
                          << QStringLiteral("Could not open file.");
}

void TestProfile::chosenFileIsCheckedBeforeUpload()
{
    QFETCH(QString, name);
    QFETCH(Maker, make);
    QFETCH(QString, warning);

    QVERIFY(start());
    const QString path = files_->filePath(name);
    // The file has to exist before the press, since the scripted dialog hands over its path at
    // once.
    QVERIFY(make(path));
    FileDialogs::Script dialogs;
    dialogs.answer(path);
    pressPicture();
    // Five megabytes through the fixture take a while under the sanitizers.
    QVERIFY(QTest::qWaitFor([this] { return fixture_->requests.idle(); }, kUploadWaitMs));

    QCOMPARE(dialogs.asked().size(), 1);
    QCOMPARE(dialogs.asked().first().caption, QStringLiteral("Choose profile picture"));
    QCOMPARE(dialogs.asked().first().filter, QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
    // The two outcomes exclude each other: an accepted file gives one upload and no box, a refused
    // one gives one warning and no upload.
    if (warning.isEmpty()) {
        QVERIFY(fixture_->boxes.shown().isEmpty());
        QCOMPARE(uploads(), 1);
    } else {
        QCOMPARE(fixture_->boxes.shown().size(), 1);
        QCOMPARE(fixture_->boxes.shown().first().kind, MessageBoxes::Kind::Warning);
        QCOMPARE(fixture_->boxes.shown().first().text, warning);
        QCOMPARE(uploads(), 0);
    }
}

void TestProfile::cancelledDialogSendsNothing()
{
    QVERIFY(start(kSwedish));
    FileDialogs::Script dialogs; // nothing queued: the dialog is cancelled
    pressPicture();
    QVERIFY(fixture_->settle());
    QCOMPARE(dialogs.asked().size(), 1);
    QCOMPARE(dialogs.asked().first().caption, QStringLiteral("Välj profilbild"));
    QVERIFY(fixture_->boxes.shown().isEmpty());
    QCOMPARE(uploads(), 0);
    // Without a picture the footer shows the first two letters of the name in capitals, "AL" for
    // "alice". The failure tests below look for the same sign that nothing changed.
    QCOMPARE(fixture_->w.footerAvatar->text(), QStringLiteral("AL"));
}

void TestProfile::circleAtEverySize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("footer") << ProfileFooter::kFooterPictureSize;
    QTest::newRow("handed on") << ProfileFooter::kSharedPictureSize;
    QTest::newRow("Account page") << AccountPage::kAvatarSize;
}

void TestProfile::circleAtEverySize()
{
    QFETCH(int, size);
    // The source is 50 × 50 whatever the size asked for, so the picture has to be scaled as well
    // as cut.
    const QImage circle = CircularAvatar::render(QPixmap::fromImage(filled(50, 50, Qt::red)), size).toImage();
    QCOMPARE(circle.size(), QSize(size, size));
    // The circle touches the edges but not the corners. At size 34 the centre of a corner pixel
    // lies about 23.3 from the middle, beyond the radius of 17, so it must be fully transparent.
    const int last = size - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
        QCOMPARE(qAlpha(circle.pixel(corner)), 0);
    // Scaling a single colour must not change it, hence the exact comparison.
    QCOMPARE(circle.pixelColor(size / 2, size / 2), QColor(Qt::red));
}

void TestProfile::nonSquarePictureIsStretched()
{
    // Tall: the top quarter green. Stretched, it fills the circle's top quarter;
    // cropped to its middle square, no green would be left.
    QImage tall = filled(100, 200, Qt::blue);
    // The temporary painter is destroyed at the end of the statement, so the drawing is finished
    // before the image is converted.
    QPainter(&tall).fillRect(0, 0, 100, 50, Qt::green);
    const int size = ProfileFooter::kSharedPictureSize;
    const QImage circle = CircularAvatar::render(QPixmap::fromImage(tall), size).toImage();
    // At size 64 the stretched green fills rows 0 to 15. Row 8 lies in the middle of it and row
    // 48, checked next, well inside the blue. Both lie on the vertical centre line, where the
    // circle hides least.
    QCOMPARE(circle.pixelColor(size / 2, size / 8), QColor(Qt::green));
    QCOMPARE(circle.pixelColor(size / 2, size * 3 / 4), QColor(Qt::blue));
}

void TestProfile::uploadShowsThePictureEverywhere()
{
    QVERIFY(start());
    // The settings view is opened first, because the button pressed below is on its Account page.
    QTest::mouseClick(fixture_->w.railSettingsButton, Qt::LeftButton);
    // Attached before the upload, as a spy records just the signals sent after its creation.
    QSignalSpy ready(fixture_->window.get(), &MainWindow::avatarPixmapReady);
    FileDialogs::Script dialogs;
    dialogs.answer(picturePath(QStringLiteral("me.png"), encoded(filled(80, 40, Qt::red), "PNG")));
    // The Account page's button asks for the same dialog as the footer.
    QTest::mouseClick(fixture_->window->settings()->accountPage->settingsAvatarBtn, Qt::LeftButton);
    QVERIFY(fixture_->settle());

    QCOMPARE(uploads(), 1);
    // A label holds either text or a picture, so the initials must be gone.
    QCOMPARE(fixture_->w.footerAvatar->text(), QString());
    // The chosen picture is 80 × 40, yet the footer gets a square.
    QCOMPARE(fixture_->w.footerAvatar->pixmap().size(), QSize(34, 34));
    QCOMPARE(fixture_->w.myStatus->text(), QStringLiteral("✓ Picture updated"));
    QCOMPARE(ready.size(), 1);
    // The first argument of the one recorded signal: a larger copy than the footer's own, handed
    // on to other places.
    QCOMPARE(ready.first().first().value<QPixmap>().size(), QSize(64, 64));
    const QPushButton* button = fixture_->window->settings()->accountPage->settingsAvatarBtn;
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->text(), QString());

    // A theme change keeps the picture.
    fixture_->window->setDarkTheme(false);
    // The size alone is compared, which is enough to tell the picture from the initials: without a
    // picture it would be 0 × 0.
    QCOMPARE(fixture_->w.footerAvatar->pixmap().size(), QSize(34, 34));
}

void TestProfile::twoUploadsInARow()
{
    // Created before the window, so that the confirmation's timing follows advance() and not the
    // real clock.
    Clock::ManualTimers timers;
    QVERIFY(start(kSwedish));
    const QString path = picturePath(QStringLiteral("me.webp"), encoded(filled(20, 20, Qt::red), "WEBP"));
    FileDialogs::Script dialogs;
    // One queued answer per press, both with the same file: choosing an unchanged picture uploads
    // it again.
    dialogs.answer(path);
    dialogs.answer(path);
    pressPicture();
    QVERIFY(fixture_->settle());
    // With T for kConfirmationMs, the first confirmation starts at 0 and the second at T/2. The
    // steps below stop at T, where the first would end, then one millisecond before 3T/2, then at
    // 3T/2.
    timers.advance(ProfileFooter::kConfirmationMs / 2);
    pressPicture();
    QVERIFY(fixture_->settle());
    QCOMPARE(uploads(), 2);

    const QString updated = QStringLiteral("✓ Bild uppdaterad");
    QCOMPARE(fixture_->w.myStatus->text(), updated);
    // The first confirmation's time is up; the second one still shows.
    timers.advance(ProfileFooter::kConfirmationMs / 2);
    QCOMPARE(fixture_->w.myStatus->text(), updated);
    // The steps add up to a full T when kConfirmationMs is even. An odd 3001 would give 1500 +
    // 1499 + 1 = 3000, one short of the end.
    timers.advance(ProfileFooter::kConfirmationMs / 2 - 1);
    QCOMPARE(fixture_->w.myStatus->text(), updated);
    timers.advance(1);
    QCOMPARE(fixture_->w.myStatus->text(), QStringLiteral("● Online"));
}

void TestProfile::failedUploadShowsTheServiceText()
{
    QVERIFY(start());
    // Replaces the succeeding route set by start().
    fixture_->server.setRoute("POST", kUploadPath,
                              FakeHttpServer::Reply::json(415, QByteArray(R"({"error":"Unsupported picture type."})")));
    FileDialogs::Script dialogs;
    dialogs.answer(picturePath(QStringLiteral("me.png"), encoded(filled(20, 20, Qt::red), "PNG")));
    pressPicture();
    QVERIFY(fixture_->settle());

    QCOMPARE(fixture_->boxes.shown().size(), 1);
    // The service's own error text is carried into the box behind the translated introduction.
    QCOMPARE(fixture_->boxes.shown().first().text,
             QStringLiteral("The profile picture could not be uploaded: Unsupported picture type."));
    // A failed upload leaves the footer as it was: initials and online status, with no
    // confirmation.
    QCOMPARE(fixture_->w.footerAvatar->text(), QStringLiteral("AL"));
    QCOMPARE(fixture_->w.myStatus->text(), QStringLiteral("● Online"));
}

void TestProfile::pictureKeptByTheService_data()
{
    QTest::addColumn<FakeHttpServer::Reply>("reply");
    QTest::addColumn<bool>("shown");

    QTest::newRow("a picture") << FakeHttpServer::Reply::text(200, encoded(filled(30, 30, Qt::red), "PNG"), "image/png")
                               << true;
    QTest::newRow("none (404)") << FakeHttpServer::Reply::json(404, QByteArray(R"({"error":"No picture."})")) << false;
    // Status 200 with a body that is no picture has to end like the 404: initials stay and no box
    // appears.
    QTest::newRow("not a picture") << FakeHttpServer::Reply::text(200, "<html>", "text/html") << false;
}

void TestProfile::pictureKeptByTheService()
{
    QFETCH(FakeHttpServer::Reply, reply);
    QFETCH(bool, shown);

    QVERIFY(start());
    // Set before meLoaded is emitted, since that signal is what makes the window ask for the
    // picture.
    fixture_->server.setRoute("GET", kMyAvatarPath, reply);
    QSignalSpy ready(fixture_->window.get(), &MainWindow::avatarPixmapReady);
    emit fixture_->w.api->meLoaded(QJsonObject{{QStringLiteral("username"), kMe}});
    // Stopped so that a periodic refresh does not add requests while settle() waits.
    fixture_->w.refreshTimer->stop();
    QVERIFY(fixture_->settle());

    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("GET ") + kMyAvatarPath).size(), 1);
    QVERIFY(fixture_->boxes.shown().isEmpty());
    QCOMPARE(ready.size(), shown ? 1 : 0);
    // Picture and initials are checked as opposites: one of them shows in each row.
    QCOMPARE(fixture_->w.footerAvatar->pixmap().isNull(), !shown);
    QCOMPARE(fixture_->w.footerAvatar->text(), shown ? QString() : QStringLiteral("AL"));
    // No confirmation: the picture was not changed just now.
    QCOMPARE(fixture_->w.myStatus->text(), QStringLiteral("● Online"));
}

// The press that opens the menu does not return until the menu is closed, so the choice is queued
// beforehand and runs while the menu is open. That is also why the list can be filled by reference
// and returned straight after the press.
QStringList TestProfile::chooseFromMenu(int index, bool keyboard)
{
    QStringList texts;
    QTimer::singleShot(0, this, [&texts, index] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without an open menu the list stays empty, and the caller's comparison fails.
        if (!menu)
            return;
        QList<QAction*> entries;
        for (QAction* action : menu->actions()) {
            // Separators are left out, so `index` counts the entries a user can choose.
            if (!action->isSeparator())
                entries.append(action);
        }
        for (const QAction* action : entries)
            texts.append(action->text());
        // The menu's object name goes in front of the texts, so three entries give a list of four.
        texts.prepend(menu->objectName());
        // An index past the end closes the menu without choosing. It has to be closed one way or
        // the other, or the press would never return.
        if (index < entries.size()) {
            menu->setActiveAction(entries.at(index));
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    QWidget* footerWidget = fixture_->w.sideFooter;
    if (keyboard) {
        // The key is meant for the footer itself, so it is given the focus first, as a keyboard
        // user would.
        footerWidget->setFocus();
        QTest::keyClick(footerWidget, Qt::Key_Return);
    } else {
        // The free space between the name and the Tailvane button, with the right button.
        QTest::mouseClick(footerWidget, Qt::RightButton, Qt::NoModifier,
                          QPoint(fixture_->w.myName->geometry().right() + 8, footerWidget->height() / 2));
    }
    return texts;
}

void TestProfile::menuEntries_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("Profile") << 0;
    QTest::newRow("Settings") << 1;
    QTest::newRow("Log out") << 2;
}

void TestProfile::menuEntries()
{
    QFETCH(int, entry);
    QVERIFY(start());
    const WindowParts& w = fixture_->w;
    // The view was on another section: Profile goes back to Account, Settings keeps it.
    QTest::mouseClick(w.railSettingsButton, Qt::LeftButton);
    SettingsView* view = fixture_->window->settings();
    // Section 3 is not the Account row, so the later check can tell going back to Account from
    // keeping the section.
    view->selectSection(3);
    // The fade is a graphics effect on the page. It must be gone before the menu is used, or a
    // leftover from this first opening would look like a fade started by the menu.
    QTRY_VERIFY(!view->settingsPage->graphicsEffect()); // the rail's fade-in is over
    QTest::mouseClick(w.railMessagesButton, Qt::LeftButton);
    // An open chat gives Log out a peer to clear, and gives the two settings entries another page
    // to leave.
    QVERIFY(fixture_->openChat(QStringLiteral("bob")));

    const QStringList texts = chooseFromMenu(entry);
    QCOMPARE(texts, (QStringList{QStringLiteral("userMenu"), QStringLiteral("Profile"), QStringLiteral("Settings"),
                                 QStringLiteral("Log out")}));
    QVERIFY(fixture_->settle());
    QVERIFY(!QApplication::activePopupWidget());
    switch (entry) {
    case 0:
    case 1:
        QCOMPARE(w.centerStack->currentWidget(), view->settingsPage);
        QVERIFY(w.railSettingsButton->isChecked());
        QVERIFY(!w.railMessagesButton->isChecked());
        // Entry 0 resets the view to the Account row, entry 1 finds it at row 3 as it was left.
        QCOMPARE(view->settingsNavList->currentRow(), entry == 0 ? SettingsView::kAccountRow : 3);
        // No fade: the page is fully drawn at once.
        QVERIFY(!view->settingsPage->graphicsEffect());
        QCOMPARE(w.pageStack->currentWidget(), w.mainPage);
        break;
    default:
        QCOMPARE(w.pageStack->currentWidget(), w.authPage);
        // A running timer would go on asking the service for a user who has logged out.
        QVERIFY(!w.refreshTimer->isActive());
        QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("POST /api/auth/logout")).size(), 1);
        QVERIFY(fixture_->window->state().myUsername.isEmpty());
        QVERIFY(fixture_->window->state().currentPeer.isEmpty());
        QCOMPARE(w.dmList->count(), 0);
        QCOMPARE(w.messageList->count(), 0);
        // With no name to take initials from, the footer shows a question mark.
        QCOMPARE(w.footerAvatar->text(), QStringLiteral("?"));
        break;
    }
}

void TestProfile::menuFromTheKeyboard()
{
    QVERIFY(start());
    // Strong focus means reachable by Tab as well as by click, which the keyboard route to the
    // menu depends on.
    QCOMPARE(fixture_->w.sideFooter->focusPolicy(), Qt::StrongFocus);
    // 99 is past the last entry, so the menu is read and closed with nothing chosen, and the main
    // page must still be there afterwards.
    const QStringList texts = chooseFromMenu(99, true);
    QCOMPARE(texts.size(), 4);
    QCOMPARE(fixture_->w.pageStack->currentWidget(), fixture_->w.mainPage);
}

QTEST_MAIN(TestProfile)
#include "test_profile.moc"
