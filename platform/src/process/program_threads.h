// The program's threads: whether those it started still run, and their end, which ExitProcess asks
// for before the layer goes.
#pragma once

namespace kst {

// Stops every thread of the program but the calling one where it is, for good, as Windows ends
// them before a process's libraries are told it ends: the layer's objects are then destroyed with
// no thread left to use them. Returns once each has stopped (or after a generous time).
void StopOtherProgramThreads();

// Whether a thread that the program started (CreateThread), other than the calling one, has not
// yet returned: the program is still at work beside the caller.
bool StartedThreadsRunning();

}  // namespace kst
