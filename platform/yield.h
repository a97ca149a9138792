#pragma once

// The cooperative yield point that long loops offer once per pass. The program
// has no threads to yield to, so this is deliberately a no-op; keeping the call
// marks where the loop could be made to give way if that ever changes.
inline void YieldToNextThread() {}
