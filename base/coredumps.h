#pragma once

// A core dump of the client would hold the session cookie and the private
// key in the clear: the released client turns them off for itself at start.
namespace CoreDumps {

// No core file for this process (a zero core size limit) and, on Linux, not
// dumpable at all (no core through a pipe handler either, and no other process
// of the user may read its memory). On Windows nothing is changed: there crash
// dumps are the system's policy. False when a step failed.
bool disable();

} // namespace CoreDumps
