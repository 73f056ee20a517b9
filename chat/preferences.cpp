/*
 * Keeps the user's choices in QSettings and signals when a switch, the theme, the accent or the
 * language changes. Values are read from the store at each call and checked on the way out, so a
 * missing or odd entry falls back to a default. The language is the exception: `language_` holds
 * the one in use, which can differ from the stored one. The service address, session and window
 * values are stored plainly, without a signal.
 */
#include "chat/preferences.h"

#include <QRegularExpression>
#include <QSettings>

#include <iterator>

namespace {

struct SwitchEntry
{
    Preferences::Switch which;
    const char* key;
    bool byDefault;
};

// One row per switch: where it is stored and what holds before any choice.
constexpr SwitchEntry kSwitches[] = {
    {Preferences::Switch::NotificationsEnabled, "notifications/enabled", true},
    {Preferences::Switch::NotificationSound, "notifications/sound", true},
    {Preferences::Switch::DoNotDisturb, "notifications/doNotDisturb", false},
    {Preferences::Switch::DirectMessageNotifications, "notifications/directMessages", true},
    {Preferences::Switch::BackgroundNotifications, "notifications/background", true},
    {Preferences::Switch::ShowMessageText, "notifications/showText", true},
    {Preferences::Switch::StartInTray, "window/startInTray", false},
    {Preferences::Switch::KeepRunningInBackground, "window/keepRunning", false},
    {Preferences::Switch::SendWithEnter, "chat/sendWithEnter", true},
    {Preferences::Switch::SaveDrafts, "chat/saveDrafts", true},
    {Preferences::Switch::Use24HourClock, "chat/use24Hour", true},
    {Preferences::Switch::CompactMode, "chat/compact", false},
    {Preferences::Switch::Animations, "appearance/animations", true},
};

// Switches are found by value, so the order of the rows does not matter. A switch without a row
// runs into Q_UNREACHABLE(), which is undefined behaviour: a new enum value needs its row in
// kSwitches.
const SwitchEntry& entryOf(Preferences::Switch which)
{
    for (const SwitchEntry& entry : kSwitches) {
        if (entry.which == which)
            return entry;
    }
    Q_UNREACHABLE();
}

const QString kThemeKey = QStringLiteral("appearance/theme");
const QString kAccentKey = QStringLiteral("appearance/accent");
// Put before the switch, theme and accent keys: "notifications/enabled" is stored as
// "preferences/notifications/enabled".
const QString kPrefix = QStringLiteral("preferences/");

// Kept outside the pages' prefix, under the keys older clients used.
const QString kLanguageKey = QStringLiteral("language");
const QString kServiceAddressKey = QStringLiteral("service/address");
const QString kRememberKey = QStringLiteral("session/remember");
const QString kLastUsernameKey = QStringLiteral("session/lastUsername");
const QString kWindowGeometryKey = QStringLiteral("window/geometry");
const QString kEnglishCode = QStringLiteral("en");
const QString kSwedishCode = QStringLiteral("sv");

// "#rrggbb" in lower case, or empty for anything else: the value goes into a
// style sheet, so nothing but a plain colour is let through.
QString plainColour(const QString& text)
{
    // Lower case gives one spelling per colour, so "#FFAA00" and "#ffaa00" compare as equal in
    // setAccent().
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    return hex.match(text).hasMatch() ? text.toLower() : QString();
}

QString themeName(Preferences::Theme theme)
{
    // Without a default label the compiler can warn when a new theme is not handled here. The
    // names must match those theme() compares with.
    switch (theme) {
    case Preferences::Theme::Light:
        return QStringLiteral("light");
    case Preferences::Theme::System:
        return QStringLiteral("system");
    case Preferences::Theme::Dark:
        break;
    }
    return QStringLiteral("dark");
}

} // namespace

Preferences::Preferences(QObject* parent) : QObject(parent), language_(storedLanguage().value_or(Language::Swedish)) { }

// Starts in the language given and does not look at the stored one.
Preferences::Preferences(Language startLanguage, QObject* parent) : QObject(parent), language_(startLanguage) { }

bool Preferences::defaultOf(Switch which) { return entryOf(which).byDefault; }

QString Preferences::keyOf(Switch which) { return kPrefix + QLatin1String(entryOf(which).key); }

bool Preferences::isOn(Switch which) const
{
    // A stored value that is not a boolean (edited by hand) reads as the default.
    const QVariant stored = QSettings().value(keyOf(which));
    // Compared as text because a boolean may come back from the store as a string; a QVariant
    // holding a real boolean gives the same "true" or "false". A stored "1" matches neither and
    // reads as the default.
    const QString text = stored.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return defaultOf(which);
}

void Preferences::set(Switch which, bool on)
{
    // Compares with the value in force, default included. Choosing what already holds by default
    // writes no key, so the switch goes on following its default.
    if (isOn(which) == on)
        return;
    // Stored before the signal, so that a slot calling isOn() reads the new value.
    QSettings().setValue(keyOf(which), on);
    emit switched(which, on);
}

Preferences::Theme Preferences::theme() const
{
    const QString stored = QSettings().value(kPrefix + kThemeKey).toString();
    if (stored == QLatin1String("light"))
        return Theme::Light;
    if (stored == QLatin1String("system"))
        return Theme::System;
    // Nothing stored, or a name not known here, reads as dark.
    return Theme::Dark;
}

void Preferences::setTheme(Theme chosen)
{
    if (chosen == theme())
        return;
    QSettings().setValue(kPrefix + kThemeKey, themeName(chosen));
    emit themeChanged(chosen);
}

QString Preferences::accent() const { return plainColour(QSettings().value(kPrefix + kAccentKey).toString()); }

void Preferences::setAccent(const QString& color)
{
    // Text that is not a plain colour becomes empty, which clears the accent: "red" after
    // "#336699" stores an empty string and signals it.
    const QString value = plainColour(color);
    if (value == accent())
        return;
    QSettings().setValue(kPrefix + kAccentKey, value);
    emit accentChanged(value);
}

// A copy of the six switches as they stand now; a later change does not reach settings already
// handed out.
NotificationPolicy::Settings Preferences::notificationSettings() const
{
    NotificationPolicy::Settings settings;
    settings.enabled = isOn(Switch::NotificationsEnabled);
    settings.sound = isOn(Switch::NotificationSound);
    settings.doNotDisturb = isOn(Switch::DoNotDisturb);
    settings.directMessages = isOn(Switch::DirectMessageNotifications);
    settings.background = isOn(Switch::BackgroundNotifications);
    settings.showText = isOn(Switch::ShowMessageText);
    return settings;
}

std::optional<Language> Preferences::storedLanguage()
{
    const QSettings store;
    // No value tells the caller that no language was ever stored. Once the key exists, anything
    // but "en" reads as Swedish.
    if (!store.contains(kLanguageKey))
        return std::nullopt;
    return store.value(kLanguageKey).toString() == kEnglishCode ? Language::English : Language::Swedish;
}

void Preferences::storeLanguage(Language language)
{
    QSettings().setValue(kLanguageKey, language == Language::English ? kEnglishCode : kSwedishCode);
}

// Changes the language in use for this object and leaves the store alone; chooseLanguage() does
// both.
void Preferences::setLanguage(Language language)
{
    if (language == language_)
        return;
    language_ = language;
    emit languageChanged(language);
}

void Preferences::chooseLanguage(Language language)
{
    // Stored even when the language is already in use, where setLanguage() returns early;
    // otherwise picking the starting language would not be recorded.
    storeLanguage(language);
    setLanguage(language);
}

// Empty when no address has been stored.
QString Preferences::serviceAddress() const { return QSettings().value(kServiceAddressKey).toString(); }

void Preferences::setServiceAddress(const QString& origin) { QSettings().setValue(kServiceAddressKey, origin); }

QString Preferences::lastUsername() const { return QSettings().value(kLastUsernameKey).toString(); }

void Preferences::setLastUsername(const QString& username) { QSettings().setValue(kLastUsernameKey, username); }

// Off until the user's choice has been stored.
bool Preferences::rememberSession() const { return QSettings().value(kRememberKey, false).toBool(); }

void Preferences::setRememberSession(bool remember) { QSettings().setValue(kRememberKey, remember); }

// Empty when no geometry has been stored, so a caller must be ready for a first start.
QByteArray Preferences::windowGeometry() const { return QSettings().value(kWindowGeometryKey).toByteArray(); }

void Preferences::setWindowGeometry(const QByteArray& geometry) { QSettings().setValue(kWindowGeometryKey, geometry); }
