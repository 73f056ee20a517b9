/*
 * Defines one function, which returns zero and touches no state.
 */
#include "testsupport.h"

namespace TestSupport {
int placeholder() { return 0; }
}
