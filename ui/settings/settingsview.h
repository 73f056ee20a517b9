#pragma once

#include "chat/chatcore.h"
#include "chat/devicetrust.h"
#include "chat/preferences.h"
#include "ui/texts.h"

#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

class AccountPage;
class AdvancedPage;
class AppearancePage;
class SecurityPage;
class ApiClient;
class QDialog;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QWidget;

// The settings view: a navigation column (eight sections and the way back)
// beside a stack with one page per section. It is built the first time it is
// opened, in the language then in force, and kept from then on with the
// section last chosen; a language switch builds it again in the new language
// with the state of every page carried over. It also runs the privacy dialog.
class SettingsView : public QObject
{
    Q_OBJECT

public:
    static constexpr int kNavWidth = 200;
    static constexpr int kSectionCount = 8;
    static constexpr int kAccountRow = 0;
    static constexpr int kSecurityRow = 2;

    // The view goes into `centerStack` once built; `window` owns it and parents
    // the dialog. The toggles bound to a choice show and change `preferences`.
    SettingsView(ApiClient& api, Preferences& preferences, QStackedWidget* centerStack, QWidget* window);
    ~SettingsView() override;

    // Builds the view into the centre stack (once; later calls do nothing).
    void buildSettingsView(Language language);
    // Shows every text in `language`: a built view is built again, keeping the
    // section, the switches, the theme and accent marks, the bio being
    // written and the device list; the view stays on screen if it was.
    void retranslate(Language language);
    bool isBuilt() const { return settingsPage != nullptr; }

    // Makes the view the centre page, building it first; returns it for the fade.
    QWidget* open(Language language);
    // Makes the already built view the centre page and returns it; nullptr,
    // with nothing changed, while it is not built.
    QWidget* showSettingsView();
    // As showSettingsView: sections have no names, the last chosen one stays.
    QWidget* showSettingsSection(const QString& section);
    void selectSection(int row);

    // The signed-in user, shown on the Account page (now, or when it is built).
    void showUser(const QString& username, const QString& bio);
    // Nobody is signed in: every page shows nothing of the previous user.
    void clear();
    // A new profile picture for the Account page.
    void showPicture(const QPixmap& picture);

    // What the pages built after these calls use: the account's devices for the
    // Security page, and the clearing of the in-memory caches for the Advanced
    // page (without it, its button is disabled).
    void setDeviceSource(std::function<QList<ChatCore::DeviceRow>()> source);
    // "Remove" on the Security page: `offered` says whether the service
    // removes devices, `remove` asks it to (after the user confirmed).
    void setDeviceRemoval(std::function<bool()> offered, std::function<void(const QString& deviceId)> remove);
    // The account's devices changed: a list shown is shown again.
    void refreshDevices();
    void setCacheClearer(std::function<void()> clearer);
    // What the Security page's trust card says.
    void setTrustSource(std::function<DeviceTrust::Summary(Language)> source);
    // Every toggle of the view back to the state it was built with.
    void resetToggles();

    // The privacy dialog, not yet shown; deleted on close.
    QDialog* buildPrivacyDialog(Language language);
    // Runs it modally; its result code.
    int showPrivacyDialog(Language language);

    // Null until the view is built.
    QWidget* settingsPage = nullptr;
    QListWidget* settingsNavList = nullptr;
    QStackedWidget* settingsStack = nullptr;
    QPushButton* settingsBackBtn = nullptr;
    AccountPage* accountPage = nullptr;
    SecurityPage* securityPage = nullptr;
    AppearancePage* appearancePage = nullptr;
    AdvancedPage* advancedPage = nullptr;

signals:
    // "Back to chat" was pressed.
    void backRequested();
    void avatarChangeRequested();
    void profileSaved();
    // A theme button (0 dark, 1 light, 2 system) or an accent swatch was chosen.
    void themeChosen(int index);
    void accentChosen(const QString& color);

private:
    QWidget* buildNavigation(Language language);
    // The Account page, showing the user known so far.
    AccountPage* buildSettingsKonto(Language language);

    ApiClient& api_;
    Preferences& preferences_;
    Language builtLanguage_ = Language::Swedish;
    QStackedWidget* centerStack_;
    QWidget* window_;
    QString username_;
    QString bio_;
    QPixmap picture_;
    std::function<QList<ChatCore::DeviceRow>()> deviceSource_;
    std::function<bool()> removalOffered_;
    std::function<void(const QString&)> removeDevice_;
    std::function<void()> cacheClearer_;
    std::function<DeviceTrust::Summary(Language)> trustSource_;
};
