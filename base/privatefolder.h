#pragma once

#include <QString>

// The client's data home holds files whose very names tell which accounts use
// this installation (trust_<hex>.json and the like), besides the keys: it is
// the user's alone. One small layer per platform family.
namespace PrivateFolder {

// Creates the folder at `path` (with its parents) when missing and makes the
// folder itself readable by the current user only: mode 0700 on Unix, also
// for a folder an older version made wider. On Windows the folder keeps the
// access list it inherits from the user's profile. False when it could not be
// created or narrowed.
bool ensure(const QString& path);

} // namespace PrivateFolder
