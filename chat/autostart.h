#pragma once

#include <QString>

// Starting the client when the user logs in to the desktop. On Linux and the
// other freedesktop systems this is an XDG autostart entry in the user's
// configuration folder; on Windows, a value under the user's Run key
// (autostart_windows.cpp, built only there).
namespace Autostart {

// True when the client starts at login now.
bool isEnabled();

// Makes the client start at login by running `executable`, or no longer.
// False, with nothing half written, when the change could not be made.
bool setEnabled(bool enabled, const QString& executable);

// Where the XDG entry goes: autostart/org.kestrune.Kestrune.desktop below the
// user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config).
QString entryPath();

// The XDG entry that runs `executable`.
QString desktopEntry(const QString& executable);

// `path` as one argument of an entry's Exec key: quoted where it holds a
// reserved character, escaped the way desktop entry readers expect.
QString execArgument(const QString& path);

} // namespace Autostart
