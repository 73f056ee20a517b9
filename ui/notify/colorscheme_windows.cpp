// Windows: the personalisation setting of the signed-in user.
#include "ui/notify/colorscheme.h"

#include <QSettings>

namespace {
const QString kPersonalizeKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
const QString kAppsValue = QStringLiteral("AppsUseLightTheme");
} // namespace

ColorScheme::Preference ColorScheme::platformPreference()
{
    // NativeFormat makes the path a registry key. A missing value comes back as an invalid
    // QVariant and so ends as Unknown, not as Dark.
    return fromAppsUseLightTheme(QSettings(kPersonalizeKey, QSettings::NativeFormat).value(kAppsValue));
}
