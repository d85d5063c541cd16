// Cancelling the calling thread from inside a server operation, as the trials and the
// tests of cancellation do. Linux only.
#pragma once

namespace cfxstandin {

// Cancels the calling thread now: it unwinds every frame above, as a throw does, and
// ends; it returns only while the thread has cancellation disabled. Unlike a throw,
// the unwinding does not tell AddressSanitizer that those frames are left, so that is
// told first; else their stale redzones may later be taken for an overflow.
void CancelCallingThread();

}  // namespace cfxstandin
