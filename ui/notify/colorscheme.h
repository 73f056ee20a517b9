#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

// The desktop's preferred colour scheme, for the theme "System": on Linux
// the freedesktop appearance setting `color-scheme`, read from the desktop
// portal (org.freedesktop.portal.Settings) over D-Bus, and followed through
// its change signal; on Windows the personalisation setting
// AppsUseLightTheme, read again whenever the application becomes active.
// Where neither answers, the scheme is unknown and the caller keeps its default.
class ColorScheme : public QObject
{
    Q_OBJECT

public:
    enum class Preference { Unknown, Dark, Light };

    explicit ColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Asks the portal; changed() follows when it answers.
    void refresh();
    Preference preference() const { return current_; }

    // The portal's value: 1 prefers dark, 2 light, anything else no preference.
    static Preference fromPortalValue(const QVariant& value);
    // Windows' AppsUseLightTheme: 0 dark, 1 light, anything else (or none) no preference.
    static Preference fromAppsUseLightTheme(const QVariant& value);
    // The operating system's own setting where it has one outside D-Bus
    // (Windows); Unknown elsewhere.
    static Preference platformPreference();

signals:
    void changed(ColorScheme::Preference preference);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void take(Preference preference);

    QDBusConnection bus_;
    Preference current_ = Preference::Unknown;
};
