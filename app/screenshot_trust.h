#pragma once

#include <QDir>
#include <QString>

class QWidget;

// The pictures of known devices: a conversation with each kind of device
// notice, the Verify dialog, and a message held for a verified contact, in
// both themes, at the window's minimum width too.
namespace TrustShots {

// Writes the widget as it is drawn now to dir/name and prints the path.
bool writePicture(QWidget& widget, const QDir& dir, const QString& name);

bool save(const QDir& dir, int language, const QString& suffix);

} // namespace TrustShots
