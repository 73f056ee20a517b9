// The window's part in knowing who holds the keys: the trust file's
// problems, devices new to the account, removing devices, and the Security
// page's card.
#include "ui/shell/mainwindow.h"

#include "chat/chatsession.h"
#include "chat/devicetrust.h"
#include "ui/chat/emptystate.h"
#include "ui/profile/profilefooter.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/messageboxes.h"

void MainWindow::connectTrust()
{
    connect(&session, &ChatSession::trustStoreProblem, this, [this](TrustFile::State state, const QString& path) {
        const TextPair& text = state == TrustFile::State::Damaged   ? Texts::trustStoreDamaged
                               : state == TrustFile::State::Refused ? Texts::trustStoreRefused
                                                                    : Texts::trustStoreWriteFailed;
        MessageBoxes::warning(this, localized(text).arg(path));
    });
    connect(&session, &ChatSession::ownDevicesChanged, this, [this](const QList<DeviceTrust::Notice>& notices) {
        for (const DeviceTrust::Notice& notice : notices) {
            if (notice.change == DeviceTrust::Change::NewDevice)
                footer->showDeviceNotice(DeviceTrust::ownNoticeText(notice, language()));
        }
    });
    settingsView->setTrustSource([this](Language current) { return session.trustSummary(current); });

    // The own device list: kept current, and devices removed from the Security page.
    connect(&api, &ApiClient::myDeviceKeysFailed, &session, [this] { session.handleOwnDevicesFailed(); });
    connect(&api, &ApiClient::deviceKeyRemoved, &session, &ChatSession::handleDeviceRemoved);
    connect(&api, &ApiClient::deviceKeyRemoveFailed, this,
            [this](const QString& deviceId, const QString& message, int status) {
                session.handleDeviceRemoveFailed(deviceId, message, status, language());
            });
    connect(&session, &ChatSession::ownDeviceListChanged, this, [this] { settingsView->refreshDevices(); });
    connect(&session, &ChatSession::deviceRemoveFailed, this,
            [this](const QString& warning) { MessageBoxes::warning(this, warning); });
    settingsView->setDeviceRemoval([this] { return session.deviceRemovalOffered(); },
                                   [this](const QString& deviceId) { session.removeDevice(deviceId); });
    // A new installation of an account with other devices says once what it cannot open.
    connect(&session, &ChatSession::joinedAccountWithDevices, this, [this] { emptyState->showNewDeviceNote(true); });
    connect(this, &MainWindow::signedOut, this, [this] { emptyState->showNewDeviceNote(false); });
}
