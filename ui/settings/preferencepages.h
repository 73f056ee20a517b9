#pragma once

#include "chat/chatcore.h"
#include "chat/devicetrust.h"
#include "chat/preferences.h"
#include "ui/settings/settingsrows.h"
#include "ui/texts.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

// The preference pages: Privacy, Notifications, Chat, Security and Advanced.
// A toggle bound to one of the user's Preferences shows its stored state,
// stores every change at once and follows a change made elsewhere; a control
// whose work nothing delivers (the privacy choices, group chats, fetching
// links, two-step verification, signing out other sessions) is disabled,
// shows what holds today and says it is not available.
namespace PreferencePages {

// One toggle row of a page table.
struct Toggle
{
    TextPair label;
    TextPair subLabel;
    bool on;
    // False for a choice nothing enforces: shown disabled, in the state that holds.
    bool available = true;
    // The stored choice the toggle shows and changes (with the pages' Preferences).
    std::optional<Preferences::Switch> choice = std::nullopt;
    // Disabled, saying why, where the desktop shows no system tray.
    bool needsTray = false;
};

struct Section
{
    TextPair header;
    QList<Toggle> toggles;
};

// A toggle row as the table says; an unavailable one disabled with the hint.
// With `preferences`, a toggle with a choice is bound to it; a reset puts it
// back to the choice's default.
QWidget* makeTableToggle(const Toggle& toggle, Language language, Preferences* preferences = nullptr);

SettingsPage* buildSettingsPrivacy(Language language);
SettingsPage* buildSettingsNotifications(Language language, Preferences& preferences);
SettingsPage* buildSettingsChat(Language language, Preferences& preferences);

} // namespace PreferencePages

// The Security section: a trust card that claims nothing unverified, two-step
// verification and signing out other sessions (both unavailable), and the
// account's registered devices with their key fingerprints.
class SecurityPage : public SettingsPage
{
    Q_OBJECT

public:
    using DeviceSource = std::function<QList<ChatCore::DeviceRow>()>;
    using TrustSource = std::function<DeviceTrust::Summary(Language)>;

    // `devices` gives the account's devices when "View all" is pressed; without
    // one the button is disabled.
    SecurityPage(Language language, DeviceSource devices, QWidget* parent = nullptr);
    // What the trust card says: verified contacts and new own devices,
    // asked again whenever the page is shown.
    void setTrustSource(TrustSource source);
    void showTrust();

    // "Remove" beside each device other than this one: `remove` asks the
    // service after the user confirmed; while `offered` says the service
    // cannot, the buttons are disabled and say so.
    struct DeviceRemoval
    {
        std::function<bool()> offered;
        std::function<void(const QString& deviceId)> remove;
    };
    void setRemoval(DeviceRemoval removal);

    // Lists the devices `devices` gives now (what "View all" does).
    void showDevices();
    // Lists them again if they are shown (the account's list changed).
    void refreshDevices();
    // Hides the list: after a sign-out it would show the previous account's devices.
    void hideDevices();

    QLabel* securityTrustText = nullptr;
    QPushButton* twoFactorToggle = nullptr;
    QPushButton* viewDevicesBtn = nullptr;
    QPushButton* logoutOthersBtn = nullptr;
    QWidget* securityDevices = nullptr;
    QWidget* securityOwnNotices = nullptr;

private:
    QWidget* buildTrustCard();
    void showEvent(QShowEvent* event) override;
    void setOwnNoticesVisible(bool visible);
    QWidget* buildDeviceLine(const ChatCore::DeviceRow& row, bool removable);
    void confirmRemoval(const ChatCore::DeviceRow& row);

    Language language_;
    DeviceSource devices_;
    TrustSource trust_;
    DeviceRemoval removal_;
    QWidget* ownNoticesHeader_ = nullptr;
};

// The Advanced section: minimising to the tray (the Notifications page's
// "keep running" switch), starting at login (Autostart), clearing the
// in-memory caches and resetting the settings' toggles (after the user
// confirmed); each message says what was done, after it was. Hardware
// acceleration and developer mode are not available.
class AdvancedPage : public SettingsPage
{
    Q_OBJECT

public:
    // `clearCaches` and `resetToggles` do the work; an empty one disables its
    // button. "Minimize to system tray" shows and changes `preferences`.
    AdvancedPage(Language language, Preferences& preferences, const std::function<void()>& clearCaches,
                 const std::function<void()>& resetToggles, QWidget* parent = nullptr);

    QPushButton* autostartToggle = nullptr;
    QPushButton* clearCacheBtn = nullptr;
    QPushButton* resetBtn = nullptr;

private:
    QWidget* buildAutostartRow(Language language);
};
