// The settings view: opening it and the way back, the row builders, the
// Account page against the HTTP fixture, and the privacy dialog.
#include "tests/ui/chatwindowfixture.h"

#include "chat/profiletext.h"
#include "ui/profile/profilefooter.h"
#include "ui/settings/accountpage.h"
#include "ui/settings/settingsrows.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace ChatWindowTest;

namespace {

// The one name used for signing in, for the current-user reply and for the expected field texts,
// so a mismatch between them cannot come from a typing slip in a test.
const QString kMe = QStringLiteral("alice");
// Serves both as the fake server's route and as the key postedTo() looks requests up by.
// saveIsBusyAndSendsOnce spells the same path out with its method in front, so change the two
// together.
const QByteArray kProfilePath = "/api/profile/update";
// Language numbers as SignedInWindow::start() takes them: 1 brings the English texts the tests
// compare with, 0 the Swedish ones.
constexpr int kEnglish = 1;
constexpr int kSwedish = 0;

// Builds the object that the tests hand to meLoaded in place of a reply from the service.
QJsonObject me(const QString& username, const QString& bio)
{
    return QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("bio"), bio}};
}

// The colour painted at the middle of `widget`.
QColor paintedCentre(QWidget* widget)
{
    // Style and state changes made just before the call are worked off first; a grab without this
    // could still show the old colour.
    QCoreApplication::processEvents();
    // The middle is computed from the image, not the widget, because a grab is in device pixels: a
    // widget 40 wide at a pixel ratio of 2 gives an image 80 wide, read at x 40.
    const QImage image = widget->grab().toImage();
    // One pixel decides, so whatever is painted on that very spot counts. On a button with text
    // the middle has to fall beside the letters for the face colour to come out.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance from 0 (black) to 1 (white). The colour's channels come as fractions from
    // 0 to 1, which is the range the formula below expects.
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, which is a straight line near black and a power above it. A
        // channel at 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The three weights add up to 1, so white gives exactly the upper end of the range.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours give 1, and the added 0.05 keeps the divisor
    // above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The WCAG AA minimum for text of normal size.
constexpr double kReadableContrast = 4.5;

// Searches the row at any depth and keeps the order in which the labels are found. rowBuilders
// compares the complete list, so one more label anywhere in a row, or a sub-line placed before the
// title, fails there.
QStringList labelTexts(QWidget* row)
{
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a test from the slot of
// the same name ending in _data. The data directory and the key pair last for the whole run, while
// the window lives for one test row: start() makes it and cleanup() destroys it.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void openingKeepsTheViewAndTheSection();
    void wayBackReturnsToTheOpenConversation();
    void rowBuilders_data();
    void rowBuilders();
    void toggleFlipsItsColour_data();
    void toggleFlipsItsColour();

    void accountShowsTheSignedInUser();
    void anotherSignInReplacesEveryField();
    void saveSendsExactlyTheBio_data();
    void saveSendsExactlyTheBio();
    void saveIsBusyAndSendsOnce();
    void failedSaveShowsTheServiceText();
    void bioIsCappedAtTheServiceLimit_data();
    void bioIsCappedAtTheServiceLimit();
    void unavailableActionsSayNothingUntrue_data();
    void unavailableActionsSayNothingUntrue();
    void privacyDialogStoresNothing_data();
    void privacyDialogStoresNothing();
    void lightThemeReadable();

private:
    // Must be wrapped in QVERIFY: the helpers below go through fixture_, and after a failed start
    // the window is not ready for them.
    bool start(int language = kEnglish, const QString& bio = QString());
    // Valid between start() and cleanup(); outside that span fixture_ is null.
    SettingsView* view() const { return fixture_->window->settings(); }
    // To be used after openSettings(), since the view is built by the first opening and not by
    // signing in.
    AccountPage* account() const { return view()->accountPage; }
    void openSettings() { QTest::mouseClick(fixture_->w.railSettingsButton, Qt::LeftButton); }

    // Declared before fixture_ and therefore destroyed after it, so a window still alive at the
    // end keeps its data directory until it is gone.
    std::unique_ptr<IsolatedAppData> userData_;
    // Taken once and reused, so the windows of the different tests sign in with the same public
    // key.
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
};

// The isolated data is set up before the key pair is asked for. If a check fails here, Qt Test
// skips the test functions altogether.
void TestSettings::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
}

// Runs after each data row, also when a QVERIFY has left the test early, so no window reaches into
// the next row.
void TestSettings::cleanup() { fixture_.reset(); }

// Signed in as alice; the current-user reply carries `bio`.
bool TestSettings::start(int language, const QString& bio)
{
    // The new window is constructed before the assignment would let go of an old one. cleanup()
    // has left the pointer empty, so two windows do not exist side by side.
    fixture_ = std::make_unique<SignedInWindow>();
    // On failure the half-started window stays in fixture_; the caller's QVERIFY ends the test and
    // cleanup() removes it.
    if (!fixture_->start(language, kMe, myKey_.publicBase64))
        return false;
    // Emitting the signal directly stands in for the reply, so the bio can be chosen by the test
    // without a route on the server.
    emit fixture_->w.api->meLoaded(me(kMe, bio));
    // A timer firing in the middle of a test could add requests of its own, and several tests
    // count requests or expect none.
    fixture_->w.refreshTimer->stop();
    // Lets what the sign-in set off come to an end, so it does not fall into the part the test
    // measures.
    return fixture_->settle();
}

// One window passes through three stages: a call before the view exists, the first opening from
// the rail, and later openings. The section reached in the second stage is what the third has to
// find again.
void TestSettings::openingKeepsTheViewAndTheSection()
{
    QVERIFY(start());
    const WindowParts& w = fixture_->w;
    // Not built yet: the slots change nothing, the rail included.
    QVERIFY(QMetaObject::invokeMethod(fixture_->window.get(), "showSettingsView"));
    // invokeMethod's true says that the slot was found and called, not that it did anything. These
    // checks show that it had no effect.
    QVERIFY(!view()->isBuilt());
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(w.railMessagesButton->isChecked());
    // Counted before the view is built. After two openings the stack must hold exactly one page
    // more, which a view rebuilt or added a second time would exceed.
    const int pages = w.centerStack->count();

    openSettings();
    QVERIFY(view()->isBuilt());
    QCOMPARE(w.centerStack->currentWidget(), view()->settingsPage);
    // Looked at right after the click, while the fade-in is still running; lightThemeReadable
    // waits for this same effect to disappear.
    QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(view()->settingsPage->graphicsEffect()));
    QVERIFY(w.railSettingsButton->isChecked());
    QVERIFY(!w.railMessagesButton->isChecked());
    QCOMPARE(view()->settingsNavList->currentRow(), 0);
    QCOMPARE(view()->settingsStack->currentWidget(), account());
    // List and stack are held to one count because a row number in the list is also the page's
    // index in the stack.
    QCOMPARE(view()->settingsNavList->count(), SettingsView::kSectionCount);
    QCOMPARE(view()->settingsStack->count(), SettingsView::kSectionCount);
    QCOMPARE(view()->settingsNavList->item(0)->text(), QStringLiteral("👤  Account"));
    QCOMPARE(view()->settingsNavList->item(1)->text(), QStringLiteral("🔒  Privacy"));
    // item() returns null outside the list, so this line needs at least eight rows. Rows 0, 1 and
    // 7 are samples that pin down both ends of the order.
    QCOMPARE(view()->settingsNavList->item(7)->text(), QStringLiteral("ℹ️  About Kestrune"));
    QVERIFY(view()->settingsNavList->focusPolicy() & Qt::TabFocus);

    // Keyboard: the list moves between sections and the stack follows.
    view()->settingsNavList->setFocus();
    // Two presses go from row 0 over 1 to 2. A section other than the first is needed for the
    // later check, since at 0 a section that was kept would look like one that was reset.
    QTest::keyClick(view()->settingsNavList, Qt::Key_Down);
    QTest::keyClick(view()->settingsNavList, Qt::Key_Down);
    QCOMPARE(view()->settingsStack->currentIndex(), 2);

    // Leaves by the keyboard here and by the mouse further down, so both ways back are tried.
    QTest::keyClick(view()->settingsBackBtn, Qt::Key_Return);
    QCOMPARE(w.centerStack->currentWidget(), w.emptyState);
    QVERIFY(w.railMessagesButton->isChecked());
    QVERIFY(!w.railSettingsButton->isChecked());

    // Later openings keep the view and its section; a section name selects nothing.
    QWidget* built = view()->settingsPage;
    openSettings();
    // The same pointer means the page was reused, not built again with equal contents.
    QCOMPARE(view()->settingsPage, built);
    QCOMPARE(w.centerStack->count(), pages + 1);
    QCOMPARE(view()->settingsStack->currentIndex(), 2);
    QTest::mouseClick(view()->settingsBackBtn, Qt::LeftButton);
    // The slot is looked up by name at run time, so renaming it or changing its parameter shows up
    // as a false here and not as a compile error.
    QVERIFY(QMetaObject::invokeMethod(fixture_->window.get(), "showSettingsSection",
                                      Q_ARG(QString, QStringLiteral("account"))));
    QCOMPARE(w.centerStack->currentWidget(), built);
    // The account section is row 0, so still being at 2 shows that the name passed in was not
    // followed.
    QCOMPARE(view()->settingsStack->currentIndex(), 2);
}

// The counterpart to the way back to the empty state: with a conversation open before the
// settings, that conversation has to come back.
void TestSettings::wayBackReturnsToTheOpenConversation()
{
    QVERIFY(start());
    QVERIFY(fixture_->openChat(QStringLiteral("bob")));
    openSettings();
    // Emptied after the settings are open, so what is found below was sent by the click on the
    // back button.
    fixture_->requests.clear();
    QTest::mouseClick(view()->settingsBackBtn, Qt::LeftButton);
    QCOMPARE(fixture_->w.centerStack->currentWidget(), fixture_->w.chatPage);
    // The page on screen and the stored peer are separate things, and the way back has to leave
    // both on the conversation.
    QCOMPARE(fixture_->window->state().currentPeer, QStringLiteral("bob"));
    // The way back fetches nothing itself.
    QVERIFY(fixture_->requests.requests().isEmpty());
}

// Passing the type through addColumn and QFETCH needs the metatype declaration that follows, which
// must come before the first use in the data slot.
enum class RowKind { Button, Toggle };
Q_DECLARE_METATYPE(RowKind)

void TestSettings::rowBuilders_data()
{
    // The values streamed into a row must follow these columns in number, order and type; Qt Test
    // stops on a mismatch when the data is built, not when the code is compiled.
    QTest::addColumn<RowKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subLabel");
    QTest::addColumn<bool>("danger");
    QTest::addColumn<QColor>("face"); // the button's colour in the dark sheet

    // A null sub-line stands for a row with the title alone.
    QTest::newRow("button, default") << RowKind::Button << QStringLiteral("Ändra lösenord") << QString() << false
                                     << QColor(0x1a, 0x2e, 0x40);
    QTest::newRow("button, danger, with a line")
        << RowKind::Button << QStringLiteral("Log out from all devices") << QStringLiteral("Not available yet") << true
        << QColor(0x2a, 0x1a, 0x1a);
    // For toggles the expected face is the colour of the off state, because rowBuilders creates
    // them switched off.
    QTest::newRow("toggle with a line") << RowKind::Toggle << QStringLiteral("Send with Enter")
                                        << QStringLiteral("Shift+Enter for a new line") << false
                                        << QColor(0x2a, 0x3a, 0x4a);
    QTest::newRow("toggle, one line") << RowKind::Toggle << QStringLiteral("Sounds") << QString() << false
                                      << QColor(0x2a, 0x3a, 0x4a);
}

// One body checks both builders. `kind` selects the builder, the object name to search for and the
// last block of checks; what lies between holds for buttons and toggles alike.
void TestSettings::rowBuilders()
{
    QFETCH(RowKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, subLabel);
    QFETCH(bool, danger);
    QFETCH(QColor, face);

    QWidget host;
    // The sheet is set on the host, so the row gets its colours by becoming the host's child, as
    // it would inside a window.
    host.setStyleSheet(Theme::styleSheet(true));
    auto* layout = new QVBoxLayout(&host);
    int clicks = 0;
    // The click handler goes to the button row; the toggle gets an empty one, which
    // toggleFlipsItsColour covers.
    QWidget* row = kind == RowKind::Button ? SettingsRows::makeButtonRow(
                       title, QStringLiteral("Go"),
                       danger ? SettingsRows::ButtonStyle::Danger : SettingsRows::ButtonStyle::Default,
                       [&clicks] { ++clicks; }, subLabel)
                                           : SettingsRows::makeToggleRow(title, subLabel, false, {});
    // The builder hands over a row without an owner. Adding it to the host's layout makes the host
    // its parent, and the host then deletes it.
    QVERIFY(!row->parent());
    layout->addWidget(row);
    host.show();
    // The checks on size and painted colour rest on a row that has been styled and laid out, so
    // they come after the window is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QCOMPARE(row->objectName(), QStringLiteral("settingsRow"));
    // Title first, then the line if there is one: "Sounds" expects one label, "Send with Enter"
    // two.
    QStringList expected{title};
    if (!subLabel.isEmpty())
        expected.append(subLabel);
    QCOMPARE(labelTexts(row), expected);
    // Without a sub-line there must be no such label at all; an empty one would still take up
    // room.
    QCOMPARE(row->findChildren<QLabel*>(QStringLiteral("settingsRowSubLabel")).size(), subLabel.isEmpty() ? 0 : 1);

    // The object name is the handle by which a button is found in its row, so it is part of what
    // the builders promise.
    const char* buttonName = kind == RowKind::Button ? "settingsRowButton" : "settingsToggle";
    auto* button = row->findChild<QPushButton*>(QString::fromLatin1(buttonName));
    QVERIFY(button);
    // The button itself reads "Go" or nothing, so a screen reader learns which setting it belongs
    // to from the accessible name.
    QCOMPARE(button->accessibleName(), title);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    QCOMPARE(paintedCentre(button), face);
    if (kind == RowKind::Button) {
        QCOMPARE(button->property("danger").toBool(), danger);
        QCOMPARE(button->text(), QStringLiteral("Go"));
        // Space presses any push button, but outside a dialog Return need not. Two calls are
        // expected, one for each key.
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicks, 2);
    } else {
        // With no text to give it a width, the toggle depends on the fixed size and shows its
        // state through colour.
        QCOMPARE(button->size(), QSize(SettingsRows::kToggleWidth, SettingsRows::kToggleHeight));
        QVERIFY(button->text().isEmpty());
    }
}

// The colour for "on" is the same in both themes and so is a constant in the test; the one for
// "off" differs and is a column.
void TestSettings::toggleFlipsItsColour_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("withHandler");
    QTest::addColumn<QColor>("off");
    QTest::newRow("dark, with handler") << true << true << QColor(0x2a, 0x3a, 0x4a);
    // Without a handler the switch must still flip and repaint, so neither may depend on someone
    // listening.
    QTest::newRow("dark, without handler") << true << false << QColor(0x2a, 0x3a, 0x4a);
    QTest::newRow("light") << false << true << QColor(0xb8, 0xc4, 0xd4);
}

// Starts from a toggle that is on, flips it four times by mouse and keys, and compares painted
// colour and reported states.
void TestSettings::toggleFlipsItsColour()
{
    QFETCH(bool, dark);
    QFETCH(bool, withHandler);
    QFETCH(QColor, off);
    const QColor on(0x3b, 0x8b, 0xeb);

    QWidget host;
    host.setStyleSheet(Theme::styleSheet(dark));
    auto* layout = new QVBoxLayout(&host);
    // A list rather than a counter, so that the order and the value of the reports are checked as
    // well as their number.
    QList<bool> reported;
    // Left empty when the row has no handler. Calling an empty std::function throws, so the
    // builder has to test it first.
    std::function<void(bool)> handler;
    if (withHandler)
        handler = [&reported](bool state) { reported.append(state); };
    QWidget* row = SettingsRows::makeToggleRow(QStringLiteral("Sounds"), QString(), true, handler);
    layout->addWidget(row);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* toggle = row->findChild<QPushButton*>(QStringLiteral("settingsToggle"));

    QVERIFY(toggle->isChecked());
    QCOMPARE(paintedCentre(toggle), on);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(paintedCentre(toggle), off);
    // Three presses from off give on, off, on. The odd number makes the end state differ from the
    // one before, so keys without effect would be noticed.
    QTest::keyClick(toggle, Qt::Key_Return);
    QTest::keyClick(toggle, Qt::Key_Space);
    QTest::keyClick(toggle, Qt::Key_Return);
    QVERIFY(toggle->isChecked());
    QCOMPARE(paintedCentre(toggle), on);
    // From on, the click reports false, then Return true, Space false and Return true. The
    // starting state is not reported, otherwise the list would begin with another true.
    const QList<bool> expected = withHandler ? QList<bool>{false, true, false, true} : QList<bool>();
    QCOMPARE(reported, expected);
}

// Goes through the page field by field with a known user, then sends in a new picture and a new
// bio to see the open page follow.
void TestSettings::accountShowsTheSignedInUser()
{
    QVERIFY(start(kEnglish, QStringLiteral("Kaffe och kod ☕")));
    openSettings();
    AccountPage* page = account();
    QCOMPARE(page->bioEdit->toPlainText(), QStringLiteral("Kaffe och kod ☕"));
    // The bio has one place on the page: the field it is written in.
    int bioLabels = 0;
    for (const QLabel* label : page->findChildren<QLabel*>())
        bioLabels += label->text() == QLatin1String("Bio") ? 1 : 0;
    QCOMPARE(bioLabels, 1);
    QCOMPARE(page->accountName->text(), kMe);
    // Without a picture the button shows the first two letters of the name in capitals: "alice"
    // gives AL, and "bob" in the next test BO.
    QCOMPARE(page->settingsAvatarBtn->text(), QStringLiteral("AL"));
    QCOMPARE(page->settingsAvatarBtn->size(), QSize(72, 72));
    for (QLineEdit* edit : {page->displayNameEdit, page->usernameInfo})
        QVERIFY(edit->isReadOnly());
    // The name cannot be typed over, and the page says why.
    QTest::keyClicks(page->displayNameEdit, QStringLiteral("x"));
    QCOMPARE(page->displayNameEdit->text(), kMe);
    QVERIFY(page->displayNameReason->isVisible());
    QCOMPARE(page->displayNameReason->text(), pick(Texts::accountDisplayNameFixed, Language::English));
    // The reason is on screen and also attached to the field itself, so it reaches a user who
    // hears the page instead of seeing it.
    QCOMPARE(page->displayNameEdit->accessibleDescription(), page->displayNameReason->text());
    QCOMPARE(page->usernameInfo->text(), kMe);

    // The picture button asks for a new picture; a finished upload shows it.
    QSignalSpy asked(view(), &SettingsView::avatarChangeRequested);
    FileDialogs::Script dialogs; // the file dialog is cancelled
    QTest::keyClick(page->settingsAvatarBtn, Qt::Key_Return);
    // Counted once although the dialog is cancelled: the signal reports the wish for a picture,
    // not that one was chosen.
    QCOMPARE(asked.count(), 1);
    QPixmap picture(64, 64);
    picture.fill(Qt::red);
    // Stands in for the end of an upload; no file and no request are involved.
    emit fixture_->window->avatarPixmapReady(picture);
    QVERIFY(page->settingsAvatarBtn->text().isEmpty());
    // The picture is 64 wide but the icon size stays at 72, the size of the button, so a smaller
    // picture does not shrink the space set aside for it.
    QCOMPARE(page->settingsAvatarBtn->iconSize(), QSize(72, 72));
    QVERIFY(!page->settingsAvatarBtn->icon().isNull());

    // A later sign-in of the same user brings the bio the service has now.
    emit fixture_->w.api->meLoaded(me(kMe, QStringLiteral("Ny bio")));
    QCOMPARE(page->bioEdit->toPlainText(), QStringLiteral("Ny bio"));
}

// First gives the page everything that belongs to alice, namely a picture, unsaved text and a
// running save. Then bob signs in on the same window, and none of it may remain.
void TestSettings::anotherSignInReplacesEveryField()
{
    QVERIFY(start(kEnglish, QStringLiteral("alice's bio")));
    openSettings();
    AccountPage* page = account();
    QPixmap picture(64, 64);
    picture.fill(Qt::red);
    emit fixture_->window->avatarPixmapReady(picture);
    page->bioEdit->setPlainText(QStringLiteral("half typed"));
    // A save still under way when the other user signs in.
    fixture_->server.setSilent(true);
    // The silent server leaves the request unanswered, so the disabled state checked next lasts
    // until the other user arrives.
    QTest::mouseClick(page->saveProfileBtn, Qt::LeftButton);
    QVERIFY(!page->saveProfileBtn->isEnabled());

    emit fixture_->w.api->meLoaded(me(QStringLiteral("bob"), QStringLiteral("bob's bio")));
    QCOMPARE(page->accountName->text(), QStringLiteral("bob"));
    QCOMPARE(page->displayNameEdit->text(), QStringLiteral("bob"));
    QCOMPARE(page->usernameInfo->text(), QStringLiteral("bob"));
    // The half-typed text has to go as well; if it stayed, bob could save it as his own.
    QCOMPARE(page->bioEdit->toPlainText(), QStringLiteral("bob's bio"));
    QCOMPARE(page->settingsAvatarBtn->text(), QStringLiteral("BO"));
    QVERIFY(page->settingsAvatarBtn->icon().isNull());
    // Enabled again although alice's save was not answered, so the page must drop the busy state
    // by itself at the change of user.
    QVERIFY(page->saveProfileBtn->isEnabled());
    QCOMPARE(page->saveProfileBtn->text(), QStringLiteral("Save changes"));
    QVERIFY(page->saveError->isHidden());
}

// `typed` is what stands in the field, `sent` what must reach the service, and `confirmation` the
// footer's text in the language of the row.
void TestSettings::saveSendsExactlyTheBio_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("text") << kEnglish << QStringLiteral("Hej!") << QStringLiteral("Hej!") << QStringLiteral("✓ Saved");
    // Space and line breaks go at both ends, while the break between the two lines is part of the
    // bio and stays.
    QTest::newRow("surrounding space, Swedish") << kSwedish << QStringLiteral("  två rader\nbio \n")
                                                << QStringLiteral("två rader\nbio") << QStringLiteral("✓ Sparad");
    // An empty field is still sent, as that is how a user removes a bio.
    QTest::newRow("empty") << kEnglish << QString() << QString() << QStringLiteral("✓ Saved");
    QTest::newRow("only spaces") << kSwedish << QStringLiteral("    ") << QString() << QStringLiteral("✓ Sparad");
}

void TestSettings::saveSendsExactlyTheBio()
{
    QFETCH(int, language);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, confirmation);

    // In place before the window starts, so that the confirmation ends when advance() says so and
    // not after real time.
    Clock::ManualTimers timers;
    QVERIFY(start(language, QStringLiteral("before")));
    // An empty object with status 200 is enough for the page to count the save as done.
    fixture_->server.setRoute("POST", kProfilePath, FakeHttpServer::Reply::json(200, QByteArray("{}")));
    openSettings();
    account()->bioEdit->setPlainText(typed);
    QTest::mouseClick(account()->saveProfileBtn, Qt::LeftButton);
    QVERIFY(fixture_->settle());

    const QList<QJsonObject> posted = fixture_->postedTo(kProfilePath);
    QCOMPARE(posted.size(), 1);
    // Compares the whole object, so any further field in the request fails the test. A null
    // QString becomes an empty JSON string here, not a JSON null.
    QCOMPARE(posted.first(), (QJsonObject{{QStringLiteral("bio"), sent}}));
    QVERIFY(account()->saveProfileBtn->isEnabled());
    QCOMPARE(fixture_->w.myStatus->text(), confirmation);
    // Both sides of the limit: one millisecond short the confirmation still stands, and with the
    // next one the usual status returns.
    timers.advance(ProfileFooter::kConfirmationMs - 1);
    QCOMPARE(fixture_->w.myStatus->text(), confirmation);
    timers.advance(1);
    QCOMPARE(fixture_->w.myStatus->text(), QStringLiteral("● Online"));
}

void TestSettings::saveIsBusyAndSendsOnce()
{
    QVERIFY(start(kSwedish));
    openSettings();
    // With no answer coming, the button stays in its busy state for the rest of the test.
    fixture_->server.setSilent(true);
    fixture_->requests.clear();
    QTest::mouseClick(account()->saveProfileBtn, Qt::LeftButton);
    // The first click has disabled the button, so this click and the key press have nothing to act
    // on. That is what keeps the count at one.
    QTest::mouseClick(account()->saveProfileBtn, Qt::LeftButton);
    QTest::keyClick(account()->saveProfileBtn, Qt::Key_Return);
    QVERIFY(!account()->saveProfileBtn->isEnabled());
    QCOMPARE(account()->saveProfileBtn->text(), QStringLiteral("Sparar..."));
    // The watcher sees each call as it is made: one, however often it was clicked.
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("POST /api/profile/update")).size(), 1);
}

void TestSettings::failedSaveShowsTheServiceText()
{
    Clock::ManualTimers timers;
    QVERIFY(start());
    // The service's sentence sits in the "error" field, and the page is expected to show it
    // unchanged after its own "Could not save: ".
    fixture_->server.setRoute(
        "POST", kProfilePath,
        FakeHttpServer::Reply::json(400, QByteArray(R"({"error":"bio has at most 500 characters."})")));
    openSettings();
    account()->bioEdit->setPlainText(QStringLiteral("what I typed"));
    QTest::mouseClick(account()->saveProfileBtn, Qt::LeftButton);
    QVERIFY(fixture_->settle());

    QVERIFY(account()->saveError->isVisible());
    QCOMPARE(account()->saveError->text(), QStringLiteral("Could not save: bio has at most 500 characters."));
    // The text stays in the field, so the user can shorten it and press the enabled button again.
    QCOMPARE(account()->bioEdit->toPlainText(), QStringLiteral("what I typed"));
    QVERIFY(account()->saveProfileBtn->isEnabled());
    QCOMPARE(account()->saveProfileBtn->text(), QStringLiteral("Save changes"));
    QCOMPARE(fixture_->w.myStatus->text(), QStringLiteral("● Online"));
    // No timer is waiting, so no confirmation was started that would have to be taken down later.
    QCOMPARE(timers.pending(), 0);
}

void TestSettings::bioIsCappedAtTheServiceLimit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // Outside the basic plane, so one emoji takes two QChars. 501 of them are 1002 units, of which
    // 1000 are kept; a limit counted in units would keep 250 emoji.
    const QString emoji = QStringLiteral("😀");
    QTest::newRow("500 characters stay") << QString(500, QLatin1Char('b')) << QString(500, QLatin1Char('b'));
    QTest::newRow("501 lose the last") << QString(501, QLatin1Char('b')) << QString(500, QLatin1Char('b'));
    QTest::newRow("emoji count once, none is split") << emoji.repeated(501) << emoji.repeated(500);
}

void TestSettings::bioIsCappedAtTheServiceLimit()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QVERIFY(start());
    openSettings();
    // Text set from code has to pass the same limit as typed text, which the key presses below try
    // separately.
    account()->bioEdit->setPlainText(typed);
    QCOMPARE(account()->bioEdit->toPlainText(), kept);
    // Typing at the end of a full field adds nothing.
    account()->bioEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(account()->bioEdit, QStringLiteral("zz"));
    // Counted in characters, since size() would give 1000 for the emoji row. With 500 kept,
    // min(502, 500) is 500; a row with a shorter text would expect its length plus two.
    QCOMPARE(ProfileText::characterCount(account()->bioEdit->toPlainText()),
             std::min(ProfileText::characterCount(kept) + 2, ProfileText::kBioMaxChars));
}

void TestSettings::unavailableActionsSayNothingUntrue_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("hint");
    QTest::newRow("en") << kEnglish << QStringLiteral("Not available yet");
    QTest::newRow("sv") << kSwedish << QStringLiteral("Inte tillgängligt ännu");
}

void TestSettings::unavailableActionsSayNothingUntrue()
{
    QFETCH(int, language);
    QFETCH(QString, hint);
    QVERIFY(start(language));
    openSettings();
    fixture_->requests.clear();
    // Both buttons must carry the hint in the tooltip, in the accessible description and on a
    // label in the same row, so it does not take a hovering mouse to learn it.
    for (QPushButton* button : {account()->changePasswordBtn, account()->logoutAllBtn}) {
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->accessibleDescription(), hint);
        QVERIFY(labelTexts(button->parentWidget()).contains(hint));
        // Pressed in spite of being disabled; the checks after the loop show that no box, no
        // request and no sign-out followed.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY(fixture_->boxes.shown().isEmpty());
    QVERIFY(fixture_->requests.requests().isEmpty());
    QCOMPARE(fixture_->window->state().myUsername, kMe);
}

void TestSettings::privacyDialogStoresNothing_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("closeText");
    QTest::newRow("en") << kEnglish << QStringLiteral("Close");
    QTest::newRow("sv") << kSwedish << QStringLiteral("Stäng");
}

void TestSettings::privacyDialogStoresNothing()
{
    QFETCH(int, language);
    QFETCH(QString, closeText);
    QVERIFY(start(language));
    fixture_->requests.clear();
    // The second round must find the same four states as the first.
    for (int opening = 0; opening < 2; ++opening) {
        // The footer's button runs the dialog modally; close it the way the user does.
        QList<bool> states;
        QString shownClose;
        // Queued before the click, because the click does not return while the dialog is open. The
        // dialog's own event loop runs this, and the captured locals are still alive since the
        // test is waiting in the click.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                QVERIFY(!box->isEnabled());
                // Filled in the order in which the boxes are found, so moving a box in the dialog
                // changes the expected list below.
                states.append(box->isChecked());
            }
            auto* close = dialog->findChild<QPushButton*>(QStringLiteral("privacyCloseBtn"));
            shownClose = close->text();
            QTest::mouseClick(close, Qt::LeftButton);
        });
        auto* tailvane = fixture_->w.sideFooter->findChild<QPushButton*>(QStringLiteral("tailvaneBtn"));
        // Comes back once the dialog is closed, so both captured variables are filled from here
        // on.
        QTest::mouseClick(tailvane, Qt::LeftButton);
        QCOMPARE(states, (QList<bool>{true, true, false, true}));
        QCOMPARE(shownClose, closeText);
        QVERIFY(!QApplication::activeModalWidget());
    }
    // Covers both openings, as the list was emptied once before the loop.
    QVERIFY(fixture_->requests.requests().isEmpty());
}

// Every text of the Account page and the privacy dialog against what is painted
// behind it (clear of the text), in the light theme.
void TestSettings::lightThemeReadable()
{
    QVERIFY(start(kEnglish, QStringLiteral("bio")));
    // Switched before the settings are opened, so the page is shown in the light sheet from the
    // start.
    fixture_->window->setDarkTheme(false);
    openSettings();
    // A page that is still fading in is mixed with what lies behind it, which would falsify the
    // background colours read from the grab.
    QTRY_VERIFY(!view()->settingsPage->graphicsEffect()); // the fade-in is over
    // The text colour comes from the palette, where it is exact, and the background from a painted
    // pixel, which shows what the sheet really puts there. `text` must lie inside `top`, as its
    // position is mapped to it.
    const auto check = [](QWidget* top, QWidget* text) {
        const QImage shot = top->grab().toImage();
        // A button's face is rounded at its corners: its middle, above the text.
        const QPoint inside =
            qobject_cast<QPushButton*>(text) ? QPoint(text->width() / 2, 3) : QPoint(text->width() - 2, 1);
        const QPoint corner = text->mapTo(top, inside);
        const QColor background = shot.pixelColor(corner);
        const QColor foreground = text->palette().color(text->foregroundRole());
        const QString what =
            text->objectName() + QStringLiteral(" ") + foreground.name() + QStringLiteral(" on ") + background.name();
        QVERIFY2(contrast(foreground, background) >= kReadableContrast, qPrintable(what));
    };
    QWidget* top = fixture_->window.get();
    QList<QWidget*> texts;
    for (QLabel* label : account()->findChildren<QLabel*>())
        texts.append(label);
    texts << account()->changePasswordBtn << account()->saveProfileBtn << view()->settingsBackBtn;
    for (QWidget* text : std::as_const(texts)) {
        // Hidden labels have nothing painted to compare with, such as the save error while no save
        // has failed.
        if (!text->isVisible())
            continue;
        // The page scrolls, and a label outside the visible part is not in the grab at its mapped
        // position. The events after it let the scrolled page be laid out before the picture is
        // taken.
        account()->ensureWidgetVisible(text);
        QCoreApplication::processEvents();
        check(top, text);
        // A QVERIFY2 inside the lambda leaves the lambda and not the test, so the failure has to
        // be asked for here to stop at the first unreadable text.
        if (QTest::currentTestFailed())
            return;
    }
    // Built and shown without being run modally, so the test keeps control and can grab it like
    // the window.
    QDialog* dialog = view()->buildPrivacyDialog(Language::English);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        check(dialog, label);
        if (QTest::currentTestFailed())
            return;
    }
    dialog->close();
}

// Supplies main() with a QApplication. The moc file is included after it because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
