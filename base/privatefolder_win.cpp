#include "base/privatefolder.h"

#include <QDir>

namespace PrivateFolder {

// The folder lies in the user's profile, whose access list it inherits.
bool ensure(const QString& path) { return !path.isEmpty() && QDir().mkpath(path); }

} // namespace PrivateFolder
