#pragma once

#include "ui/texts.h"

#include <QPixmap>
#include <QWidget>

class ApiClient;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;

// The foot of the sidebar: the signed-in user's picture, name and status, the
// privacy button and the way into the user menu. A press on the picture asks
// to change it, anywhere else opens the menu; with the keyboard focus on the
// footer, Return, Space or the menu key opens the menu too. A new picture is
// uploaded from here, and the service's answer handled here.
class ProfileFooter : public QWidget
{
    Q_OBJECT

public:
    ProfileFooter(ApiClient& api, Language startLanguage, QWidget* parent = nullptr);
    ~ProfileFooter() override;

    void retranslate(Language language);
    // The signed-in user's name and initials.
    void showUser(const QString& username);
    // Puts the profile picture in place of the initials, if there is one.
    void showPicture(const QPixmap& picture);
    // Nobody is signed in: "?" with the initials' badge, no name, "● Online".
    void clear();

    // A press at `position` (footer coordinates): consumed, with the matching signal.
    bool handlePress(const QPoint& position);

    // The "open file" dialog, then the local checks; the path to upload, or an
    // empty text when the dialog was cancelled or a warning refused the file.
    QString chooseAvatar();
    // Asks for a picture (chooseAvatar) and uploads the one chosen.
    void changePicture();

    enum class MenuEntry { None, Profile, Settings, Logout };
    // The user menu, not yet shown: Profile, Settings, a separator, Log out.
    QMenu* buildUserMenu(QWidget* parent);
    // Runs the menu modally above `anchor`, then emits the chosen entry's signal.
    void showUserMenu(QWidget* anchor);
    // The avatar sizes: the footer's, the one handed on, the Account page's.
    static constexpr int kFooterPictureSize = 34;
    static constexpr int kSharedPictureSize = 64;

    // How long a confirmation stays in the status line.
    static constexpr int kConfirmationMs = 2000;
    // Shows `text` in the status line, then "● Online" again kConfirmationMs after
    // the last confirmation: a later one is never cut short by an earlier one's return.
    void showConfirmation(const QString& text, Language language);
    // A device this installation had not seen was added to the account: the
    // status line says so (the text in its tooltip) until it is answered (an
    // empty text) or the sign-out; a press on it asks for the Security page.
    void showDeviceNotice(const QString& text);

    QLabel* footerAvatar = nullptr;
    QLabel* myName = nullptr;
    QLabel* myStatus = nullptr;

signals:
    void avatarClicked();
    void menuRequested();
    void privacyRequested();
    void profileRequested();
    void settingsRequested();
    void securityRequested();
    void logoutRequested();
    // The service has the new picture (as loaded from its file), confirmed in the status line.
    void pictureChanged(const QPixmap& picture);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The service has the picture at `localPath`: a confirmation, and
    // pictureChanged (nothing when the file does not decode).
    void onAvatarUploaded(bool ok, const QString& localPath);

    ApiClient& api_;
    QPushButton* tailvaneBtn_ = nullptr;
    Language language_ = Language::Swedish;
    quint64 confirmations_ = 0;
    QString deviceNotice_;
    QString restingStatus() const;
};
