#pragma once

#include "ui/settings/settingsrows.h"
#include "ui/texts.h"

#include <QPixmap>
#include <QString>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The Account section: the picture button, the profile card (the name, read
// only, and the bio, the one thing saved here), the account facts, and the
// password and sign-out-everywhere actions, shown unavailable.
class AccountPage : public SettingsPage
{
    Q_OBJECT

public:
    static constexpr int kAvatarSize = 72;
    static constexpr int kBioHeight = 70;

    AccountPage(ApiClient& api, Language language, QWidget* parent = nullptr);

    // Every field shows `username` and `bio`; whatever the previous user left
    // (typed text, a picture, an error, a save under way) is gone.
    void showUser(const QString& username, const QString& bio);
    // Shows `picture` (any size) as the circular avatar.
    void showPicture(const QPixmap& picture);

    QPushButton* settingsAvatarBtn = nullptr;
    QLabel* accountName = nullptr;
    QLineEdit* displayNameEdit = nullptr;
    QLabel* displayNameReason = nullptr; // why the name cannot be changed here
    QTextEdit* bioEdit = nullptr;
    QLabel* saveError = nullptr;
    QPushButton* saveProfileBtn = nullptr;
    QLineEdit* usernameInfo = nullptr;
    QPushButton* changePasswordBtn = nullptr;
    QPushButton* logoutAllBtn = nullptr;

signals:
    // The picture button was pressed: the profile work chooses and uploads one.
    void avatarChangeRequested();
    // The service stored the bio.
    void profileSaved();

private:
    QWidget* buildCard();
    void save();
    void finishSave(bool ok, const QString& error);
    void keepBioWithinLimit();
    void setPictureShown(bool shown);

    ApiClient& api_;
    Language language_;
    QString username_;
    // Bumped by each showUser: a save answered after another sign-in is not this page's any more.
    quint64 userGeneration_ = 0;
};
