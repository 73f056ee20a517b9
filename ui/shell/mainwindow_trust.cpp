// The window's part in knowing who holds the keys: the trust file's
// problems, devices new to the account, and the Security page's card.
#include "shell/mainwindow.h"

#include "chatsession.h"
#include "devicetrust.h"
#include "profile/profilefooter.h"
#include "settings/settingsview.h"
#include "shell/messageboxes.h"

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
}
