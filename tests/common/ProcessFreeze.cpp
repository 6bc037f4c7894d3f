#include "common/ProcessFreeze.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantor::test {

namespace {

void pause(long ns)
{
    timespec left{ns / 1000000000L, ns % 1000000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Whether /proc says the process is stopped. Only async-signal-safe calls: it runs in the forked
// helper of a threaded process.
bool isStopped(const char *statPath)
{
    const int fd = open(statPath, O_RDONLY);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return false;
    // "pid (name) S ...": the state follows the last closing parenthesis.
    ssize_t name = -1;
    for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == ')')
            name = i;
    return name >= 0 && name + 2 < n && (buffer[name + 2] == 'T' || buffer[name + 2] == 't');
}

} // namespace

bool freezeProcess(int ms)
{
    const pid_t self = getpid();
    char statPath[64];
    std::snprintf(statPath, sizeof statPath, "/proc/%d/stat", int(self));
    const pid_t helper = fork();
    if (helper < 0)
        return false;
    if (helper == 0) {
        // The hold starts once the process has stopped, however long the stop takes to land.
        for (int i = 0; i < 600000 && !isStopped(statPath); ++i)
            pause(100000L);
        pause(long(ms) * 1000000L);
        kill(self, SIGCONT);
        _exit(0);
    }
    raise(SIGSTOP);
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace vantor::test
