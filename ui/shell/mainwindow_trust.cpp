// The window's part in knowing who holds the keys: the trust file's
// problems, devices new to the account, removing devices, and the Security
// page's card.
#include "ui/shell/mainwindow.h"

#include "chat/chatsession.h"
#include "chat/devicetrust.h"
#include "ui/chat/emptystate.h"
#include "ui/profile/profilefooter.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/messageboxes.h"

void MainWindow::connectTrust()
{
    connect(&session_, &ChatSession::trustStoreProblem, this, [this](AccountFile::State state, const QString& path) {
        const TextPair& text = state == AccountFile::State::Damaged   ? Texts::trustStoreDamaged
                               : state == AccountFile::State::Refused ? Texts::trustStoreRefused
                                                                      : Texts::trustStoreWriteFailed;
        MessageBoxes::warning(this, localized(text).arg(path));
    });
    // The footer warns of the newest own device not answered yet; a removal answers it.
    const auto showOwnNotice = [this] {
        const QList<DeviceTrust::Notice>& open = session_.openOwnNotices();
        footer_->showDeviceNotice(open.isEmpty() ? QString()
                                                 : DeviceTrust::ownNoticeText(open.last(), language(), clockStyle()));
    };
    connect(&session_, &ChatSession::ownDevicesChanged, this, showOwnNotice);
    connect(&session_, &ChatSession::ownNoticesChanged, this, [this, showOwnNotice] {
        showOwnNotice();
        if (settingsView_->securityPage)
            settingsView_->securityPage->showTrust();
    });
    connect(footer_, &ProfileFooter::securityRequested, this, [this] {
        openSettingsFromMenu(false);
        settingsView_->selectSection(SettingsView::kSecurityRow);
    });
    settingsView_->setTrustSource([this](Language current) { return session_.trustSummary(current, clockStyle()); });

    // The own device list: kept current, and devices removed from the Security page.
    connect(&api_, &ApiClient::myDeviceKeysFailed, &session_, [this] { session_.handleOwnDevicesFailed(); });
    connect(&api_, &ApiClient::deviceKeyRemoved, &session_, &ChatSession::handleDeviceRemoved);
    connect(&api_, &ApiClient::deviceKeyRemoveFailed, this,
            [this](const QString& deviceId, const QString& message, int status) {
                session_.handleDeviceRemoveFailed(deviceId, message, status, language());
            });
    connect(&session_, &ChatSession::ownDeviceListChanged, this, [this] { settingsView_->refreshDevices(); });
    connect(&session_, &ChatSession::deviceRemoveFailed, this,
            [this](const QString& warning) { MessageBoxes::warning(this, warning); });
    settingsView_->setDeviceRemoval([this] { return session_.deviceRemovalOffered(); },
                                    [this](const QString& deviceId) { session_.removeDevice(deviceId); });
    // A new installation of an account with other devices says once what it cannot open.
    connect(&session_, &ChatSession::joinedAccountWithDevices, this, [this] { emptyState_->showNewDeviceNote(true); });
    connect(this, &MainWindow::signedOut, this, [this] { emptyState_->showNewDeviceNote(false); });
}
