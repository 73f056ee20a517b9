// Windows: the client starts at login through a value under the user's Run key.
#include "chat/autostart.h"

#include <QDir>
#include <QSettings>

namespace Autostart {

namespace {
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Kestrune");
} // namespace

QString entryPath() { return kRunKey + QLatin1Char('\\') + kValueName; }

bool isEnabled() { return QSettings(kRunKey, QSettings::NativeFormat).contains(kValueName); }

bool setEnabled(bool enabled, const QString& executable)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled)
        run.setValue(kValueName, QLatin1Char('"') + QDir::toNativeSeparators(executable) + QLatin1Char('"'));
    else
        run.remove(kValueName);
    run.sync();
    return run.status() == QSettings::NoError && run.contains(kValueName) == enabled;
}

} // namespace Autostart
