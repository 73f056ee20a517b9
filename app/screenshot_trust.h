#pragma once

#include <QDir>
#include <QString>

// The pictures of known devices: a conversation with each kind of device
// notice, the Verify dialog, and a message held for a verified contact, in
// both themes, at the window's minimum width too.
namespace TrustShots {

bool save(const QDir& dir, int language, const QString& suffix);

} // namespace TrustShots
