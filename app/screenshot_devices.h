#pragma once

#include <QDir>
#include <QString>

// The pictures of the account's own devices: the Security page with several
// devices and "Remove" beside the others, the confirmation that names one,
// the page against a service that cannot remove devices, and the empty state
// of a new installation of an account, in both themes.
namespace DeviceShots {

bool save(const QDir& dir, int language, const QString& suffix);

} // namespace DeviceShots
