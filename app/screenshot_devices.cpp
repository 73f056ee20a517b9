/*
 * Draws the account's device list, the removal question and the empty chat by driving a real
 * MainWindow with service answers emitted by hand. save() makes four key pairs once and shares
 * them between two windows, built one after the other: the first is told that removal is offered,
 * the second that it is not. showSecurity() signs a window in and opens the page, after save() has
 * given it a temporary trust directory. The pictures go through TrustShots::writePicture, and
 * their results gather in one flag.
 */
#include "app/screenshot_devices.h"

#include "app/screenshot_trust.h"
#include "chat/chatsession.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace DeviceShots {

namespace {

// Long enough for the page fade-in to have finished.
constexpr int kSettleMs = 400;

// Runs a nested event loop instead of sleeping, since the fade and the repaints need events to be
// handled while the time passes.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

QString newPublicKey() { return ChatCrypto::generateKeyPair() ? ChatCrypto::loadPublicKey() : QString(); }

// An empty name is inserted as it is, which is how the old computer gets an entry without a name.
QJsonObject named(const QString& id, const QString& name, const QString& key)
{
    QJsonObject entry = deviceEntry(id, key);
    entry.insert(QStringLiteral("deviceName"), name);
    return entry;
}

QString themeName(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// The window signed in as alice with four devices, this one among them.
struct SignedIn
{
    explicit SignedIn(int language) : window(language) { }
    MainWindow window;
    QTemporaryDir trustHome;
};

// Needs at least four keys, by position: 0 the laptop, 1 the phone, 2 the old computer, 3 this
// installation. False means that the settings or their Security page did not exist after the
// click.
bool showSecurity(MainWindow& window, bool removable, const QList<QString>& keys)
{
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    emit w.api->myDeviceKeysLoaded(QJsonArray{named(QStringLiteral("laptop"), QStringLiteral("Laptop"), keys.at(0)),
                                              named(w.api->deviceId(), QStringLiteral("Kestrune Desktop"), keys.at(3)),
                                              named(QStringLiteral("phone"), QStringLiteral("Telefon"), keys.at(1)),
                                              named(QStringLiteral("old-pc"), QString(), keys.at(2))});
    // What the service's list would say ("removable"), or a service without it.
    window.chatSession().setDeviceRemovalOffered(removable);
    w.railSettingsButton->click();
    SettingsView* view = window.settings();
    if (!view || !view->securityPage)
        return false;
    // A zero-based position in the section list, so it must follow a change in the order of the
    // sections.
    constexpr int kSecurityRow = 2;
    view->selectSection(kSecurityRow);
    view->securityPage->showDevices();
    return true;
}

} // namespace

bool save(const QDir& dir, int language, const QString& suffix)
{
    // The laptop, the phone, an old computer, and this installation's pair (made last, kept).
    QList<QString> keys;
    for (int i = 0; i < 4; ++i)
        keys.append(newPublicKey());
    if (keys.last().isEmpty()) {
        std::fprintf(stderr, "no key pair\n");
        return false;
    }
    bool ok = true;
    {
        SignedIn shot(language);
        shot.window.chatSession().setTrustDirectory(shot.trustHome.path());
        shot.window.show();
        if (!showSecurity(shot.window, true, keys))
            return false;
        // The confirmation as "Remove" beside the laptop asks it, answered with Cancel.
        QPushButton* remove = nullptr;
        // The Remove buttons share one object name, so the deviceId property is what picks out the
        // laptop's.
        for (QPushButton* button :
             shot.window.settings()->securityPage->findChildren<QPushButton*>(QStringLiteral("securityRemoveDevice")))
            if (button->property("deviceId").toString() == QLatin1String("laptop"))
                remove = button;
        if (!remove) {
            std::fprintf(stderr, "no Remove beside the laptop\n");
            return false;
        }
        for (bool dark : {true, false}) {
            shot.window.setDarkTheme(dark);
            settle();
            ok &= TrustShots::writePicture(shot.window, dir,
                                           QStringLiteral("security-devices-%1-%2.png").arg(themeName(dark), suffix));
            // Has to be in place before the click that asks. The box is shown without blocking,
            // drawn and closed, and the false returned is the Cancel answer, so the laptop is
            // still listed when the second theme comes round.
            MessageBoxes::setAsker([&](QWidget* parent, const MessageBoxes::Question& question) {
                QMessageBox* box = MessageBoxes::buildQuestion(parent, question);
                box->show();
                settle();
                ok &= TrustShots::writePicture(
                    *box, dir, QStringLiteral("security-remove-confirm-%1-%2.png").arg(themeName(dark), suffix));
                box->close();
                return false;
            });
            remove->click();
            // The asker refers to dark, a local of this round, so it must not outlive the round.
            MessageBoxes::setAsker({});
        }
    }
    {
        // A service that does not remove devices: the buttons say so.
        SignedIn shot(language);
        shot.window.chatSession().setTrustDirectory(shot.trustHome.path());
        shot.window.show();
        if (!showSecurity(shot.window, false, keys))
            return false;
        for (bool dark : {true, false}) {
            shot.window.setDarkTheme(dark);
            settle();
            ok &= TrustShots::writePicture(
                shot.window, dir,
                QStringLiteral("security-devices-unavailable-%1-%2.png").arg(themeName(dark), suffix));
        }
        // The empty state of this installation, new to an account with other devices.
        shot.window.settings()->settingsBackBtn->click();
        // No conversations were loaded into this window, so leaving the settings shows the chat
        // side empty.
        for (bool dark : {true, false}) {
            shot.window.setDarkTheme(dark);
            settle();
            ok &= TrustShots::writePicture(shot.window, dir,
                                           QStringLiteral("empty-new-device-%1-%2.png").arg(themeName(dark), suffix));
        }
    }
    return ok;
}

} // namespace DeviceShots
