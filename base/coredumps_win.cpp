#include "base/coredumps.h"

namespace CoreDumps {

bool disable() { return true; }

} // namespace CoreDumps
