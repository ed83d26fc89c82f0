/*
 * Connects a VirtualPrinter to a pseudo-terminal whose slave a program opens as a serial port.
 * create opens master and slave, both non-blocking, sets the slave raw at 9600 baud and can link a
 * path to it; the object then owns both descriptors and the link. Each pump round polls the master
 * and hands the program's bytes to printer_.receive. It then drains printer_.transmit into the
 * master, both calls carrying the speed now set on the slave. serve repeats pump until stop sets
 * the atomic flag or a round fails.
 */
#include "emulator/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace emulator {
namespace {

// Maps the errno of a failed system call to platform codes: a missing path, a refused permission,
// and anything else as a general failure.
uint32_t codeFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return platform::err::kFileNotFound;
        case EACCES:
        case EPERM:
            return platform::err::kAccessDenied;
        default:
            return platform::err::kGenFailure;
    }
}

// The baud number of a termios speed constant; 0 for any constant not listed, which lineSpeed
// passes on to the printer as it is.
uint32_t baudOf(speed_t speed) {
    switch (speed) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return 0;
    }
}

}  // namespace

platform::Result<std::unique_ptr<PtyLink>> PtyLink::create(VirtualPrinter& printer,
                                                           const std::string& linkPath) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        return platform::failure(codeFromErrno(errno));
    }
    // errno is read before anything is closed, since close may overwrite it; the slave descriptor
    // is passed once it is open so that it is closed too.
    auto fail = [&](int slave) {
        const int error = errno;
        if (slave >= 0) {
            ::close(slave);
        }
        ::close(master);
        return platform::failure(codeFromErrno(error));
    };
    // grantpt and unlockpt must succeed before the slave named by ptsname_r can be opened.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        return fail(-1);
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        return fail(-1);
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        return fail(-1);
    }
    // Raw, so that ETX (Ctrl-C) and CR/LF cross the line untouched before the program sets its
    // own mode.
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0) {
        return fail(slave);
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(slave, TCSANOW, &tio) != 0) {
        return fail(slave);
    }
    // symlink fails on an existing path, so the old entry is removed first; a failed unlink of an
    // absent path does no harm.
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str());
        if (::symlink(name, linkPath.c_str()) != 0) {
            return fail(slave);
        }
    }
    return std::unique_ptr<PtyLink>(new PtyLink(printer, master, slave, name, linkPath));
}

PtyLink::PtyLink(VirtualPrinter& printer, int master, int slave, std::string slavePath,
                 std::string linkPath)
    : printer_(printer),
      master_(master),
      slave_(slave),
      slavePath_(std::move(slavePath)),
      linkPath_(std::move(linkPath)) {}

PtyLink::~PtyLink() {
    if (!linkPath_.empty()) {
        ::unlink(linkPath_.c_str());
    }
    ::close(slave_);
    ::close(master_);
}

void PtyLink::dropLink() {
    if (!linkPath_.empty()) {
        ::unlink(linkPath_.c_str());
    }
    // Clearing the path keeps the destructor and later calls from removing a file that is no
    // longer this link.
    linkPath_.clear();
}

bool PtyLink::moveLink(const std::string& path) {
    // The old link goes first, so when symlink fails no link is left and linkPath_ stays empty.
    dropLink();
    ::unlink(path.c_str());
    if (::symlink(slavePath_.c_str(), path.c_str()) != 0) {
        return false;
    }
    linkPath_ = path;
    return true;
}

uint32_t PtyLink::lineSpeed() const {
    // On a pseudo-terminal the master reports the slave's settings.
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) {
        return 0;
    }
    // A failed query and an unlisted speed both give 0.
    return baudOf(::cfgetospeed(&tio));
}

bool PtyLink::pump(int waitMs) {
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, waitMs);
    // An interrupted poll is not a failure; the round still writes what the printer has due.
    if (ready < 0 && errno != EINTR) {
        return false;
    }
    if (ready > 0 && (fd.revents & POLLIN)) {
        uint8_t buffer[512];
        // At most 512 bytes per round; the rest waits for the next poll. The non-blocking master
        // makes read return at once.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            printer_.receive(buffer, static_cast<size_t>(n), lineSpeed());
        } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
            return false;
        }
    }
    uint8_t out[512];
    // The printer is asked again until it has nothing due, so everything due is written within
    // this round when the master takes it.
    for (;;) {
        const size_t n = printer_.transmit(out, sizeof out, lineSpeed());
        if (n == 0) {
            break;
        }
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(master_, out + done, n - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (stopping_) {
                return true;
            } else {
                pollfd wait{master_, POLLOUT, 0};
                ::poll(&wait, 1, 10);
            }
        }
    }
    return true;
}

void PtyLink::serve() {
    while (!stopping_) {
        // Short rounds, so that answers made late become due on time and stop() is seen.
        if (!pump(5)) {
            // A failed round also ends serving.
            break;
        }
    }
}

}  // namespace emulator
