#pragma once

// Holds up the whole test process, every thread at once, as a busy machine or a debugger does.

namespace vantor::test {

// Stops the process with SIGSTOP and has a helper process continue it about `ms` milliseconds
// after it stopped. Returns once the process runs again; false when no helper could be made.
bool freezeProcess(int ms);

} // namespace vantor::test
