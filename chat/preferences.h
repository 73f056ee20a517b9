#pragma once

#include "chat/notificationpolicy.h"

#include <QObject>
#include <QString>

// The user's choices on the Notifications, Chat and Appearance pages, kept in
// the preference store (QSettings, the desktop user's own) between runs. A
// change is written at once and announced, so whatever follows a choice
// listens instead of asking again. The interface language keeps its own key
// (read at start-up before anything else).
class Preferences : public QObject
{
    Q_OBJECT

public:
    // Every on/off choice the pages offer that does work.
    enum class Switch {
        NotificationsEnabled,
        NotificationSound,
        DoNotDisturb,
        DirectMessageNotifications,
        BackgroundNotifications,
        ShowMessageText,
        StartInTray,
        KeepRunningInBackground,
        SendWithEnter,
        SaveDrafts,
        Use24HourClock,
        CompactMode,
        Animations,
    };
    enum class Theme { Dark, Light, System };

    explicit Preferences(QObject* parent = nullptr);

    static bool defaultOf(Switch which);
    // The key a choice is stored under, for tests and the docs.
    static QString keyOf(Switch which);

    bool isOn(Switch which) const;
    // Stores and announces a new state; the same state again changes nothing.
    void set(Switch which, bool on);

    Theme theme() const;
    void setTheme(Theme theme);
    // The accent colour as "#rrggbb"; empty for the theme's own.
    QString accent() const;
    void setAccent(const QString& color);

    // The Notifications page's switches as the notification rules read them.
    NotificationPolicy::Settings notificationSettings() const;

signals:
    void switched(Preferences::Switch which, bool on);
    void themeChanged(Preferences::Theme theme);
    void accentChanged(const QString& color);
};
