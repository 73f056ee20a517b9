#pragma once

#include "chat/texts.h"

#include <QObject>
#include <QString>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

// The icon in the desktop's tray, where there is one: the unread total
// painted on it and in its tooltip, a menu with Open and Quit, a click that
// asks for the window to be shown or hidden, and the tray's own message for
// desktops without a notification service.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    // The side of the painted icon; the tray scales it.
    static constexpr int kIconSize = 64;

    explicit TrayIcon(Language language, QObject* parent = nullptr);
    ~TrayIcon() override;

    void retranslate(Language language);
    // The unread total on the icon; 0 shows the plain icon. `dark` picks the theme's colours.
    void setCount(int count, bool dark);
    int count() const { return count_; }
    // The icon as the tray shows it now.
    QIcon icon() const;
    // Shows `title` and `text` as the tray's message for `peer`'s conversation.
    void showMessage(const QString& peer, const QString& title, const QString& text);
    // Whose conversation the last message was about (a click on it opens that one).
    const QString& messagePeer() const { return messagePeer_; }

signals:
    void toggleRequested();
    void openRequested();
    void quitRequested();
    // The tray's message of `peer`'s conversation was clicked.
    void messageChosen(const QString& peer);

private:
    void paintIcon();

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    Language language_;
    int count_ = 0;
    bool dark_ = true;
    QString messagePeer_; // whose conversation the last message was about
};
