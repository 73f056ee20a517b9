#pragma once

#include "chat/notificationpolicy.h"
#include "chat/texts.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// What the client remembers between runs, in the preference store (QSettings,
// the desktop user's own): the choices on the Notifications, Chat and
// Appearance pages, the interface language, the service address and account
// of the last sign-in, "Remember me" and the window's size and place. A change
// is written at once and announced, so whatever follows a choice listens
// instead of asking again. The session itself is only ever kept in the
// desktop's secret store.
//
// The language the application shows is held here, for every part of it:
// start-up reads the stored one (before this object exists) and gives it as
// the start value; a change from anywhere comes as languageChanged; only the
// user's own choice (the sign-in page's selector, the first-run question) is
// stored for the next start. Its key ("language") stands outside the pages'
// prefix, where older clients kept it.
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

    // Starts in the stored language (Swedish before any choice).
    explicit Preferences(QObject* parent = nullptr);
    explicit Preferences(Language startLanguage, QObject* parent = nullptr);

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

    // The language of the user's last choice; none before the first one (the
    // first-run question is then asked). Any stored value but "en" is Swedish,
    // and is never rewritten.
    static std::optional<Language> storedLanguage();
    // Keeps the user's choice for the next start ("sv" or "en"), announcing nothing.
    static void storeLanguage(Language language);

    Language language() const { return language_; }
    // Changes the language the application shows; languageChanged follows only
    // for another one. Not stored: start-up, or a change made elsewhere.
    void setLanguage(Language language);
    // The user's own choice: stored for the next start, then shown as setLanguage does.
    void chooseLanguage(Language language);

    // The address of the last successful sign-in; empty before the first one.
    QString serviceAddress() const;
    void setServiceAddress(const QString& origin);
    // The account of the last sign-in on this installation (offered in the
    // user name field); empty when nobody has signed in here.
    QString lastUsername() const;
    void setLastUsername(const QString& username);
    // "Remember me" as last chosen at a sign-in.
    bool rememberSession() const;
    void setRememberSession(bool remember);
    // The main window's size and place when it was last closed (the toolkit's
    // own format); empty before the first close.
    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);

signals:
    void languageChanged(Language language);
    void switched(Preferences::Switch which, bool on);
    void themeChanged(Preferences::Theme theme);
    void accentChanged(const QString& color);

private:
    Language language_;
};
