/*
 * Builds one real main window for alice, plays the service by emitting the API object's signals
 * with made-up answers, and writes PNG pictures of what the chat page shows about bob's devices.
 * The scenes share one window and one session, so each starts from the trust state the previous
 * one left: notices first, then verified, then a held message, then a hold caused by alice's own
 * account. Reordering them changes what later pictures show. A picture that fails makes the result
 * false but does not stop the run, whereas a missing key pair ends it before the window exists.
 */
#include "app/screenshot_trust.h"

#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/heldsendbar.h"
#include "ui/chat/verifydialog.h"
#include "ui/shell/clock.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace TrustShots {

namespace {

// Long enough for the page fade-in to have finished.
constexpr int kSettleMs = 400;
constexpr int kMinimumWidth = 800;
constexpr int kHeight = 640;

// Runs a local event loop for the settle time instead of sleeping, because animations, timers and
// queued signals only advance while events are processed.
bool grab(QWidget& widget, const QDir& dir, const QString& name)
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
    return writePicture(widget, dir, name);
}

// Returns an empty string when generation fails.
QString newPublicKey() { return ChatCrypto::generateKeyPair() ? ChatCrypto::loadPublicKey() : QString(); }

QJsonObject named(const QString& id, const QString& name, const QString& key)
{
    QJsonObject entry = deviceEntry(id, key);
    entry.insert(QStringLiteral("deviceName"), name);
    return entry;
}

} // namespace

// The image format follows from the suffix of the name, and the directory has to exist already,
// since saving does not create it. Written paths go to stdout and failures to stderr, so the
// output can be read as a list of files.
bool writePicture(QWidget& widget, const QDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool save(const QDir& dir, int language, const QString& suffix)
{
    // bob's laptop, phone and tablet, the laptop's next key, and this installation's pair (made last, kept).
    const QString laptop = newPublicKey();
    const QString phone = newPublicKey();
    const QString tablet = newPublicKey();
    const QString laptopAgain = newPublicKey();
    const QString ownNew = newPublicKey(); // a device on alice's account this installation has not seen
    const QString mine = newPublicKey();
    if (mine.isEmpty()) {
        std::fprintf(stderr, "no key pair\n");
        return false;
    }
    // Declared before the window, so it is destroyed after it: the directory is still there while
    // the session shuts down, and is then deleted.
    QTemporaryDir trustHome;
    MessageBoxes::Recorder boxes;
    const QDate today(2025, 3, 5);
    QDateTime now(today, QTime(9, 0));
    Clock::setFixed(QDateTime(today, QTime(9, 30)));
    MainWindow window(language);
    ChatSession& session = window.chatSession();
    session.setTrustDirectory(trustHome.path());
    // Captures by reference, so assigning to now moves the session's time at once. The fixed Clock
    // stays at 9:30 meanwhile.
    session.setClock([&now] { return now.toUTC(); });
    window.show();
    const WindowParts w(window);
    auto* page = qobject_cast<ChatPage*>(w.chatPage);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    const QJsonArray toMe{named(w.api->deviceId(), QStringLiteral("Kestrune Desktop"), mine)};
    emit w.api->myDeviceKeysLoaded(toMe);

    // Moves the session's time before emitting, so that a change found while handling the list is
    // dated then: keys(list, 9, 3) is seen at 9:03.
    const auto keys = [&](const QJsonArray& list, int hour, int minute) {
        now = QDateTime(today, QTime(hour, minute));
        emit w.api->userPublicKeysLoaded(QStringLiteral("bob"), list, QString());
    };
    const QJsonObject laptopEntry = named(QStringLiteral("bob-laptop"), QStringLiteral("Laptop"), laptop);
    const QJsonObject phoneEntry = named(QStringLiteral("bob-phone"), QStringLiteral("Telefon"), phone);
    const QJsonObject tabletEntry = named(QStringLiteral("bob-tablet"), QStringLiteral("Tablet"), tablet);
    // Same id as the first laptop entry with another key, which makes it a key change and not an
    // additional device.
    const QJsonObject laptopAgainEntry = named(QStringLiteral("bob-laptop"), QStringLiteral("Laptop"), laptopAgain);

    // bob's newest message, from a client that does not sign.
    QJsonObject newest = sealedItem(QStringLiteral("bob"), QStringLiteral("Och telefonen är lämnad på service."), toMe,
                                    {}, QDateTime(today, QTime(9, 13)));
    newest.insert(QStringLiteral("peer"), QStringLiteral("bob"));
    const QJsonArray conversations{newest};
    emit w.api->conversationsLoaded(conversations);
    emit w.dmList->itemClicked(w.dmList->item(0));
    keys({laptopEntry, phoneEntry}, 8, 0); // first contact: pinned, no notice
    // The changes are timed to fall between the messages of the history below: the tablet appears
    // at 9:03 (messages at 9:02 and 9:04), the laptop's key changes at 9:08 (before 9:10), and the
    // phone disappears at 9:12 (before 9:13).
    keys({laptopEntry, phoneEntry, tabletEntry}, 9, 3);
    keys({laptopAgainEntry, phoneEntry, tabletEntry}, 9, 8);
    keys({laptopAgainEntry, tabletEntry}, 9, 12);
    // Holds the laptop's first key, which fits the only message from alice: it is dated 9:04,
    // before the change at 9:08.
    const QJsonArray toBob{laptopEntry};
    const auto fromBob = [&](const char* text, int minute) {
        return sealedItem(QStringLiteral("bob"), QString::fromUtf8(text), toMe, {}, QDateTime(today, QTime(9, minute)));
    };
    const auto fromMe = [&](const char* text, int minute) {
        return sealedItem(QStringLiteral("alice"), QString::fromUtf8(text), toBob, toMe,
                          QDateTime(today, QTime(9, minute)));
    };
    emit w.api->historyLoaded(QStringLiteral("bob"),
                              QJsonArray{fromBob("God morgon! Jag har en ny surfplatta 📱", 2),
                                         fromMe("Snyggt! Då jämför vi säkerhetsnumret sen.", 4),
                                         fromBob("Bytte också nyckel på laptopen efter ominstallationen.", 10),
                                         fromBob("Och telefonen är lämnad på service.", 13)});
    // No service runs here: the window's own first poll of the list fails.
    // Answered as a service answers it, the offline state that brought ends.
    QEventLoop failed;
    QTimer::singleShot(kSettleMs, &failed, &QEventLoop::quit);
    failed.exec();
    emit w.api->conversationsLoaded(conversations);
    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // With &= the call on the right runs even when ok is already false, so one failed picture
        // does not suppress the others.
        ok &= grab(window, dir, QStringLiteral("trust-notices-%1-%2.png").arg(theme, suffix));
        VerifyDialog* dialog = page->openVerifyDialog();
        ok &= grab(*dialog, dir, QStringLiteral("verify-dialog-%1-%2.png").arg(theme, suffix));
        dialog->close();
    }

    // The notices at the window's minimum width.
    const QSize size = window.size();
    window.resize(kMinimumWidth, kHeight);
    // The name can say light because the loop above ends with the light theme.
    ok &= grab(window, dir, QStringLiteral("trust-notices-narrow-light-%1.png").arg(suffix));
    window.resize(size);

    // Verified, then one more device appears: the next message waits.
    session.markVerified(QStringLiteral("bob"));
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        ok &= grab(window, dir,
                   QStringLiteral("trust-verified-%1-%2.png")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
    }
    // Reuses the laptop's first key under a new id. The laptop is listed with its second key by
    // now, so no two entries in the list share a key.
    const QJsonObject deskEntry = named(QStringLiteral("bob-desk"), QStringLiteral("Skrivbord"), laptop);
    w.msgInput->setText(QStringLiteral("Här är koden till dörren: 4711"));
    page->onSendClicked();
    // Has to come after markVerified and the click: this list differs from the verified one by the
    // desk device alone.
    keys({laptopAgainEntry, tabletEntry, deskEntry}, 9, 25);
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        ok &= grab(window, dir,
                   QStringLiteral("trust-held-%1-%2.png")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
    }
    // The pictures would be written just as well without the bar, so its presence is checked
    // separately.
    if (!page->heldBar->isVisible()) {
        std::fprintf(stderr, "the held message is not shown\n");
        ok = false;
    }

    // The other half: bob verified again, then a device alice's installation
    // has not seen on her own account holds both texts under one bar.
    session.markVerified(QStringLiteral("bob"));
    now = QDateTime(today, QTime(9, 40));
    // Keeps this installation's entry first and adds a device without a deviceName, so the
    // pictures also cover a device known only by its id.
    emit w.api->myDeviceKeysLoaded(QJsonArray{toMe.first(), deviceEntry(QStringLiteral("x-51c2"), ownNew)});
    w.msgInput->setText(QStringLiteral("Och larmkoden är 0815"));
    page->onSendClicked();
    // The same list as at 9:25, so nothing changes on bob's side and the new device is on alice's
    // account alone.
    for (int minute : {41, 42})
        keys({laptopAgainEntry, tabletEntry, deskEntry}, 9, minute);
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        ok &= grab(window, dir,
                   QStringLiteral("trust-held-own-%1-%2.png")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
    }
    VerifyDialog* again = page->openVerifyDialog();
    ok &= grab(*again, dir, QStringLiteral("verify-dialog-own-new-light-%1.png").arg(suffix));
    again->close();
    // Asks the session and not the bar, so this checks that texts are still held for bob after the
    // last pictures.
    if (session.heldSends(QStringLiteral("bob")).isEmpty()) {
        std::fprintf(stderr, "the own-side hold is not shown\n");
        ok = false;
    }
    // The fixed time is set through a static call and would outlast this function. The early
    // return above needs no such reset, as it comes before the time is fixed.
    Clock::setFixed(QDateTime());
    return ok;
}

} // namespace TrustShots
