// Preloaded into a wine server (scripts/wine_server/wineserver) so that the test world holds a
// serial port as Windows does. The server opens the unix device of every CreateFile and hands the
// descriptor to the program; wine itself lets a second CreateFile of a COM port in use succeed.
// Here every pseudo-terminal the server opens is locked for that open (flock, exclusive, without
// waiting): while one open holds it, another one fails with EACCES, which the server answers with
// STATUS_ACCESS_DENIED, so the program sees ERROR_ACCESS_DENIED, in the same process or another.
// The lock belongs to the open and goes with its last descriptor (the server's and the program's
// copy): when the handle is closed or its process has ended. Other files and devices, the host's
// own serial devices among them, are left alone. VELMORA_PORT_LOCK_LOG, when set, names a file that
// gets one line for every refused open.
//
// Only the C library is used: the server is a plain C program.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

using OpenCall = int (*)(const char*, int, ...);
using OpenAtCall = int (*)(int, const char*, int, ...);

template <class Call>
Call nextCall(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

bool takesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// One line for the refused open of path (the device it reached as fd), when a log is asked for.
void noteRefusal(const char* path, int fd) {
    const char* logPath = getenv("VELMORA_PORT_LOCK_LOG");
    if (logPath == nullptr || *logPath == '\0') {
        return;
    }
    char link[64];
    char device[256] = "?";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, device, sizeof device - 1);
    if (length > 0) {
        device[length] = '\0';
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char line[1024];
    const int size =
        snprintf(line, sizeof line, "%lld.%03ld refused %s (%s): held by another open\n",
                 static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000, path, device);
    static const OpenCall realOpen = nextCall<OpenCall>("open");
    const int log = realOpen(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) {
        return;
    }
    const size_t count = size < 0 ? 0 : static_cast<size_t>(size);
    // The log is evidence, not a condition of the open: a failed write changes nothing.
    if (write(log, line, count < sizeof line ? count : sizeof line - 1) < 0) {
        errno = 0;
    }
    close(log);
}

// The test world's ports are pseudo-terminals (the slaves, majors 136 to 143). The host's own
// devices are left alone: a prefix links COM1 to /dev/ttyS0, and the prefixes of scenarios side by
// side, each a PC of its own, must not take it from one another.
bool isPseudoTerminal(const struct stat& status) {
    return S_ISCHR(status.st_mode) && major(status.st_rdev) >= 136 && major(status.st_rdev) <= 143;
}

// The result of an open of path: its descriptor, or -1 with EACCES when it is a terminal that
// another open holds.
int holdOrRefuse(int fd, const char* path) {
    if (fd < 0) {
        return fd;
    }
    const int saved = errno;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !isPseudoTerminal(status) || !isatty(fd) ||
        flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        errno = saved;
        return fd;
    }
    noteRefusal(path, fd);
    close(fd);
    errno = EACCES;
    return -1;
}

mode_t modeArgument(int flags, va_list arguments) {
    return takesMode(flags) ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const OpenCall real = nextCall<OpenCall>("open");
    return holdOrRefuse(real(path, flags, mode), path);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const OpenAtCall real = nextCall<OpenAtCall>("openat");
    return holdOrRefuse(real(folder, path, flags, mode), path);
}

// On x86_64 the 64-bit names are the same calls.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

}  // extern "C"
