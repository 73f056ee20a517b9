#pragma once

#include <QDir>
#include <QString>

// The pictures of unread messages: conversation rows with their counts and
// the total on the rail, in both themes (the window's title, which a
// picture of the window leaves out, is printed), and the tray icon.
namespace UnreadShots {

bool save(const QDir& dir, int language, const QString& suffix);

} // namespace UnreadShots
