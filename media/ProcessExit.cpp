/*
 * Flushes every C and C++ stream, then ends without atexit handlers or destructors.
 */
#include "media/ProcessExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace media {

void exitProcess(int exitCode)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace media
