#pragma once

#include "texts.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class QKeyEvent;
class QMouseEvent;
class QPushButton;

// The foot of the sidebar: the signed-in user's picture, name and status, the
// privacy button and the way into the user menu. A press on the picture asks
// to change it, anywhere else opens the menu. The picture change and the user
// menu themselves come with the profile work.
class ProfileFooter : public QWidget
{
    Q_OBJECT

public:
    ProfileFooter(Language startLanguage, QWidget* parent = nullptr);
    ~ProfileFooter() override;

    void retranslate(Language language);
    // The signed-in user's name and initials.
    void showUser(const QString& username);
    // Puts the profile picture in place of the initials, if there is one.
    void showPicture(const QPixmap& picture);

    // A press at `position` (footer coordinates): consumed, with the matching signal.
    bool handlePress(const QPoint& position);

    void chooseAvatar();
    void showUserMenu(QWidget* anchor);
    void onAvatarUploaded(bool ok, const QString& localPath);

    // How long a confirmation stays in the status line.
    static constexpr int kConfirmationMs = 2000;
    // Shows `text` in the status line, then "● Online" again after kConfirmationMs.
    // Each confirmation schedules its own return, so an earlier one may end a later one early.
    void showConfirmation(const QString& text, Language language);

    QLabel* footerAvatar = nullptr;
    QLabel* myName = nullptr;
    QLabel* myStatus = nullptr;

signals:
    void avatarClicked();
    void menuRequested();
    void privacyRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Reached with Tab: Return or Space opens the user menu.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* tailvaneBtn = nullptr;
};
