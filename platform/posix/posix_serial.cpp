/*
 * Implements serial ports on a non-blocking POSIX terminal descriptor. PosixSerialPorts::open
 * turns a COM-style name into a file path, opens it, checks that it is a terminal and calls
 * initialise, which locks the device, marks it exclusive and puts it in raw mode. After that,
 * getState and setState translate between SerialDcb and termios through the serial_termios
 * helpers, while the modem lines are read and driven with ioctl. read and write never block in the
 * kernel: they loop over non-blocking calls and wait in poll until deadlines built from the stored
 * timeouts. A hang-up seen by poll is remembered, so a later empty read fails.
 */
#include "platform/posix/posix_serial.h"

#include "platform/posix/serial_termios.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The all-ones 32-bit value that, as readInterval and readTotalMultiplier, selects the two special
// read modes in read().
constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// Maps errno onto the shared err codes, and anything not listed becomes err::kGenFailure.
// EWOULDBLOCK lands on kAccessDenied, which is how the non-blocking flock in initialise reports a
// device already locked by another open.
uint32_t codeFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return err::kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return err::kPathNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return err::kAccessDenied;
        case EINVAL:
            return err::kInvalidParameter;
        case ENOTTY:
            return err::kNotSupported;
        case ENOMEM:
            return err::kNotEnoughMemory;
        case EBADF:
            return err::kInvalidHandle;
        default:
            return err::kGenFailure;
    }
}

// Must run right after the failing call, before anything else can overwrite errno.
Status lastError() {
    return failure(codeFromErrno(errno));
}

// Milliseconds to hand to poll() until the deadline, rounded up so a wait never ends early.
int pollTimeout(std::optional<SteadyClock::time_point> deadline) {
    // No deadline means waiting without limit, which poll takes as -1.
    if (!deadline) {
        return -1;
    }
    // Example: 2.3 ms left rounds up to 3. A deadline already past gives a negative count, which
    // is clamped to 0 so that poll only checks readiness.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
    // The upper clamp keeps the value inside poll's int parameter.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
}

// Modem-line calls fail this way on devices without lines, such as a pseudo-terminal.
bool isMissingLine(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOTSUP;
}

// Holds the descriptor plus state the terminal cannot keep: the last DCB set (for fields termios
// has no place for), the timeouts, whether poll saw a hang-up, and whether TIOCEXCL was set.
class PosixSerialPort : public SerialPort {
public:
    explicit PosixSerialPort(int fd) : fd_(fd) {}

    ~PosixSerialPort() override {
        // The exclusive flag belongs to the terminal and would outlive this descriptor while
        // another one (a test's peer, say) stays open.
        if (exclusive_) {
            ::ioctl(fd_.get(), TIOCNXCL);
        }
    }

    // Neither setting has a termios counterpart, so both calls accept any values and do nothing.
    Status setEventMask(uint32_t) override { return ok(); }
    Status setQueueSizes(uint32_t, uint32_t) override { return ok(); }

    Result<SerialDcb> getState() override {
        termios tio{};
        if (::tcgetattr(fd_.get(), &tio) != 0) {
            return lastError();
        }
        // termiosToDcb starts from dcb_, so fields termios does not hold come back as the caller
        // last set them.
        SerialDcb dcb = termiosToDcb(tio, dcb_);
        // A line the driver cannot report keeps the control the caller last set.
        int lines = 0;
        if (::ioctl(fd_.get(), TIOCMGET, &lines) == 0) {
            // A DTR control of 2 is left as set; otherwise it reports the live line, 1 when raised
            // and 0 when lowered.
            if (dcb.dtrControl != 2) {
                dcb.dtrControl = (lines & TIOCM_DTR) ? 1 : 0;
            }
            // RTS controls 2 and 3 stay as modes; 0 and 1 are replaced by the line's actual state.
            if (dcb.rtsControl < 2) {
                dcb.rtsControl = (lines & TIOCM_RTS) ? 1 : 0;
            }
        }
        return dcb;
    }

    // termios is changed first and the modem lines second. dcb_ is stored only after every step
    // succeeds, so getState fills untranslated fields from the last DCB that went through
    // completely.
    Status setState(const SerialDcb& dcb) override {
        termios tio{};
        if (::tcgetattr(fd_.get(), &tio) != 0) {
            return lastError();
        }
        // dcbToTermios refuses values it cannot express before anything reaches the device.
        if (Status s = dcbToTermios(dcb, tio); !s) {
            return s;
        }
        if (::tcsetattr(fd_.get(), TCSANOW, &tio) != 0) {
            return lastError();
        }
        // Any nonzero DTR control raises DTR, including 2.
        if (Status s = setLine(TIOCM_DTR, dcb.dtrControl != 0); !s) {
            return s;
        }
        // RTS is raised for controls 1 and 2 and lowered for 0 and 3. setLine treats a device
        // without modem lines as success.
        if (Status s = setLine(TIOCM_RTS, dcb.rtsControl == 1 || dcb.rtsControl == 2); !s) {
            return s;
        }
        dcb_ = dcb;
        return ok();
    }

    Result<SerialTimeouts> getTimeouts() override { return timeouts_; }

    // Timeouts are kept only here; read and write consult them at the start of each call.
    Status setTimeouts(const SerialTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return ok();
    }

    Status purge(uint32_t flags) override {
        // Flags outside kPurgeAll are refused. Of the accepted flags, only the two clear flags
        // reach the driver.
        if (flags & ~serial::kPurgeAll) {
            return failure(err::kInvalidParameter);
        }
        // Calls here are synchronous, so nothing is pending for the abort flags to cancel.
        bool rx = flags & serial::kPurgeRxClear;
        bool tx = flags & serial::kPurgeTxClear;
        if (!rx && !tx) {
            return ok();
        }
        // Example: both clear flags give TCIOFLUSH, and the receive flag alone gives TCIFLUSH.
        if (::tcflush(fd_.get(), rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH)) != 0) {
            return lastError();
        }
        return ok();
    }

    // Writes until every byte is taken or the total write deadline passes, then returns the count
    // taken so far. With both write totals at zero there is no deadline, and it waits as long as
    // needed.
    Result<size_t> write(const uint8_t* data, size_t count) override {
        if (count == 0) {
            return size_t{0};
        }
        std::optional<SteadyClock::time_point> deadline;
        const auto& t = timeouts_;
        if (t.writeTotalMultiplier != 0 || t.writeTotalConstant != 0) {
            deadline = SteadyClock::now() +
                       totalTimeout(t.writeTotalMultiplier, count, t.writeTotalConstant);
        }
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_.get(), data + done, count - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            // EAGAIN (output queue full), EINTR and a zero return all fall through to waiting for
            // POLLOUT.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return lastError();
            }
            Result<bool> ready = waitFor(POLLOUT, deadline);
            if (!ready) {
                return ready.status();
            }
            if (!*ready) {
                // The deadline passed, which gives a short count rather than an error.
                break;
            }
        }
        return done;
    }

    // Applies the stored read timeouts: a total deadline from the multiplier and the constant, and
    // an interval timer that restarts at each chunk once the first byte has come. When a deadline
    // passes it returns what it has, which may be zero bytes.
    Result<size_t> read(uint8_t* buffer, size_t count) override {
        if (count == 0) {
            return size_t{0};
        }
        const auto& t = timeouts_;
        const auto start = SteadyClock::now();
        // MAXDWORD interval with zero totals: hand over what is buffered and return.
        const bool atOnce =
            t.readInterval == kMaxDword && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
        // MAXDWORD interval and multiplier: return as soon as anything is there, or at the
        // constant.
        const bool firstByte = t.readInterval == kMaxDword && t.readTotalMultiplier == kMaxDword &&
                               t.readTotalConstant != 0 && t.readTotalConstant != kMaxDword;
        std::optional<SteadyClock::time_point> totalDeadline;
        if (firstByte) {
            // In first-byte mode only the constant counts, not the multiplier.
            totalDeadline = start + std::chrono::milliseconds(t.readTotalConstant);
        } else if (!atOnce && (t.readTotalMultiplier != 0 || t.readTotalConstant != 0)) {
            // Example: multiplier 10, constant 100 and count 8 give a deadline 180 ms after start.
            totalDeadline = start + totalTimeout(t.readTotalMultiplier, count, t.readTotalConstant);
        }
        // The interval timer applies only outside the two special modes, and only when it is
        // nonzero.
        const bool useInterval = !atOnce && !firstByte && t.readInterval != 0;

        size_t got = 0;
        // Read only once got > 0, so its initial value never matters.
        SteadyClock::time_point lastByte{};
        for (;;) {
            ssize_t n = ::read(fd_.get(), buffer + got, count - got);
            if (n > 0) {
                got += static_cast<size_t>(n);
                lastByte = SteadyClock::now();
                // In first-byte mode the first chunk ends the call, even when it is short.
                if (got == count || firstByte) {
                    return got;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return lastError();
            }
            // A zero return from a non-blocking terminal normally just means no data. Only after
            // poll reported a hang-up is it taken as a lost line.
            if (n == 0 && hungUp_) {
                // The other end of the line is gone (a pseudo-terminal's master closed, a USB
                // adapter pulled): a read can never succeed again.
                return failure(err::kGenFailure);
            }
            if (atOnce) {
                return got;
            }
            auto deadline = totalDeadline;
            // Example: interval 50 ms after a byte at t, with a total deadline at t+30, waits
            // until t+30; with the total at t+200 it waits until t+50. Before the first byte only
            // the total applies, or no deadline at all.
            if (useInterval && got > 0) {
                auto intervalEnd = lastByte + std::chrono::milliseconds(t.readInterval);
                deadline = deadline ? std::min(*deadline, intervalEnd) : intervalEnd;
            }
            Result<bool> ready = waitFor(POLLIN, deadline);
            if (!ready) {
                return ready.status();
            }
            if (!*ready) {
                // A deadline passed, so the bytes gathered so far are the result.
                return got;
            }
        }
    }

    Result<size_t> queuedInput() override {
        int waiting = 0;
        if (::ioctl(fd_.get(), FIONREAD, &waiting) != 0) {
            return lastError();
        }
        // A negative count from the driver is reported as zero.
        return static_cast<size_t>(std::max(waiting, 0));
    }

    // Takes the device for this port alone and puts it in raw mode.
    Status initialise() {
        // TIOCEXCL does not stop root, so a lock on the device keeps the port to one user too.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            return lastError();
        }
        if (::ioctl(fd_.get(), TIOCEXCL) != 0) {
            return lastError();
        }
        // Set as soon as TIOCEXCL succeeds, so the destructor clears it even when a later step
        // fails.
        exclusive_ = true;
        termios tio{};
        if (::tcgetattr(fd_.get(), &tio) != 0) {
            return lastError();
        }
        // Raw mode here has VMIN and VTIME at zero, so each read returns at once with whatever is
        // queued.
        makeRawTermios(tio);
        if (::tcsetattr(fd_.get(), TCSANOW, &tio) != 0) {
            return lastError();
        }
        return ok();
    }

private:
    // Multiplier times byte count plus constant, computed in 64 bits so it cannot wrap, then
    // capped to keep later time-point arithmetic in range. Example: 10 ms × 8 bytes + 100 = 180
    // ms.
    static std::chrono::milliseconds totalTimeout(uint32_t multiplier, size_t count,
                                                  uint32_t constant) {
        uint64_t ms = static_cast<uint64_t>(multiplier) * count + constant;
        return std::chrono::milliseconds(std::min<uint64_t>(ms, 0x7FFFFFFFFFFFull));
    }

    // Raises or clears one modem line. A device that has no such line counts as success.
    Status setLine(int line, bool on) {
        if (::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &line) != 0 && !isMissingLine(errno)) {
            return lastError();
        }
        return ok();
    }

    // True when the descriptor is ready, false when the deadline passed first.
    Result<bool> waitFor(short events, std::optional<SteadyClock::time_point> deadline) {
        for (;;) {
            int timeout = pollTimeout(deadline);
            pollfd pfd{fd_.get(), events, 0};
            int r = ::poll(&pfd, 1, timeout);
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return lastError();
            }
            if (r == 0) {
                // Only a poll made with timeout 0 proves the deadline has passed. A nonzero
                // timeout that ran out loops again, so pollTimeout recomputes from the clock.
                if (timeout == 0) {
                    return false;
                }
                continue;  // poll may wake a little early; the deadline decides
            }
            // POLLNVAL means the descriptor is not open.
            if (pfd.revents & POLLNVAL) {
                return failure(err::kInvalidHandle);
            }
            // A hang-up or error still counts as ready, so the caller's next call sees it. hungUp_
            // makes read treat the following empty result as a lost line.
            if (pfd.revents & (POLLHUP | POLLERR)) {
                hungUp_ = true;
            }
            return true;
        }
    }

    UniqueFd fd_;
    SerialDcb dcb_;
    SerialTimeouts timeouts_;
    bool hungUp_ = false;
    bool exclusive_ = false;
};

// Accepts COM followed by one or more digits, with the letters in any case. "com3" and "COM12"
// pass; "COM" and "COMX" do not.
bool isComName(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return false;
        }
    }
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Strips the device-namespace prefix, then maps a COM name to a file in the directory named by the
// environment variable, keeping the digits as given. With directory /dev/x, "\\.\com7" becomes
// "/dev/x/COM7". Any other path comes back unchanged, prefix included.
std::string PosixSerialPorts::resolveDevicePath(const std::string& devicePath) {
    static const std::string kDevicePrefix = "\\\\.\\";
    std::string name = devicePath;
    if (name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
        name.erase(0, kDevicePrefix.size());
    }
    if (!isComName(name)) {
        return devicePath;
    }
    const char* dir = std::getenv("VELMORA_SERIAL_DIR");
    if (dir == nullptr || *dir == '\0') {
        // An empty string makes open fail with err::kFileNotFound.
        return {};
    }
    return std::string(dir) + "/COM" + name.substr(3);
}

Result<std::unique_ptr<SerialPort>> PosixSerialPorts::open(const std::string& devicePath) {
    std::string path = resolveDevicePath(devicePath);
    if (path.empty()) {
        return failure(err::kFileNotFound);
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK makes open and
    // every later read and write return at once.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    // The port owns the descriptor from here on and closes it on every early return.
    auto port = std::make_unique<PosixSerialPort>(fd);
    // A descriptor that is not a terminal is refused before any locking.
    if (!::isatty(fd)) {
        return failure(err::kNotSupported);
    }
    if (Status s = port->initialise(); !s) {
        return s;
    }
    return std::unique_ptr<SerialPort>(std::move(port));
}

}  // namespace platform
