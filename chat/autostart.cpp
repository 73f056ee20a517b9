// The XDG autostart entry; the pure text rules are shared by every platform.
#include "chat/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Autostart {

// Works in two layers: quoting for the Exec key first, then the escapes of the file format on top.
// For /a$b the first gives "/a\$b" in quotes, the second "/a\\$b".
QString execArgument(const QString& path)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument;
    bool quote = false;
    for (const QChar c : path) {
        if (kReserved.contains(c))
            quote = true;
        // Inside quotes these four take a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            argument += QLatin1Char('\\');
        argument += c;
    }
    // The four characters escaped above are all reserved too, so an unquoted argument never holds
    // an added backslash.
    if (quote)
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    else
        argument = path;
    // The key's value is a string: its own escapes come last; a literal % is doubled.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Has to follow the doubling of backslashes, which would otherwise turn this new \n into \\n.
    argument.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return argument;
}

QString desktopEntry(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestrune\n"
                          "Comment=End-to-end encrypted messaging\n"
                          "Exec=%1\n"
                          "Icon=org.kestrune.Kestrune\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

#ifndef Q_OS_WIN
QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/org.kestrune.Kestrune.desktop");
}

bool isEnabled() { return QFileInfo::exists(entryPath()); }

bool setEnabled(bool enabled, const QString& executable)
{
    const QString path = entryPath();
    // An entry that is already absent counts as success, so switching off twice is harmless.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    // A new account may have no autostart folder yet; mkpath also succeeds when it exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry on commit, so an earlier entry
    // survives a failure. A failed write makes commit() return false, which is why write() is not
    // checked by itself.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(desktopEntry(executable).toUtf8());
    return file.commit();
}
#endif

} // namespace Autostart
