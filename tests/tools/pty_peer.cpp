// A serial peer on a pseudo-terminal: makes a pty, links its slave side to a path (a COMn name in
// a wine prefix's dosdevices folder, say) and echoes every byte written to the slave back to it.
//
//   pty_peer LINK [--silent]
//
// Prints "ready <slave path>" once the link exists. Commands on standard input, one per line:
// "silent" (swallow input), "echo", "quit". SIGUSR1 and SIGUSR2 switch to silent and echo;
// SIGINT, SIGTERM and SIGHUP end it. The link is removed on exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t quitRequested = 0;
volatile sig_atomic_t modeRequest = 0;  // 1 silent, 2 echo

void onQuit(int) {
    quitRequested = 1;
}
void onSilent(int) {
    modeRequest = 1;
}
void onEcho(int) {
    modeRequest = 2;
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Removes the link only while it still names our slave, so a newer peer's link survives.
void removeLink(const std::string& link, const std::string& slave) {
    char target[4096] = {};
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && slave == std::string(target, static_cast<size_t>(n))) {
        ::unlink(link.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--silent") != 0)) {
        std::fprintf(stderr, "usage: pty_peer LINK [--silent]\n");
        return 2;
    }
    const std::string link = argv[1];
    bool silent = argc == 3;

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("pty_peer: posix_openpt");
        return 1;
    }
    const std::string slave = ::ptsname(master);
    // Holding the slave open keeps the master from seeing a hang-up each time the program under
    // test closes its port; raw mode keeps the line discipline from echoing or translating.
    int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slaveFd < 0 || ::tcgetattr(slaveFd, &tio) != 0) {
        std::perror("pty_peer: slave");
        return 1;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveFd, TCSANOW, &tio);

    ::unlink(link.c_str());
    if (::symlink(slave.c_str(), link.c_str()) != 0) {
        std::perror("pty_peer: symlink");
        return 1;
    }
    install(SIGINT, onQuit);
    install(SIGTERM, onQuit);
    install(SIGHUP, onQuit);
    install(SIGUSR1, onSilent);
    install(SIGUSR2, onEcho);
    std::printf("ready %s\n", slave.c_str());
    std::fflush(stdout);

    bool stdinOpen = true;
    std::string command;
    while (!quitRequested) {
        if (modeRequest != 0) {
            silent = modeRequest == 1;
            modeRequest = 0;
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int r = ::poll(fds, stdinOpen ? 2 : 1, 200);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0 && !silent && !writeAll(master, buffer, static_cast<size_t>(n))) {
                break;
            }
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char c = 0;
            ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0) {
                stdinOpen = false;
            } else if (c != '\n') {
                command += c;
            } else {
                if (command == "quit") {
                    quitRequested = 1;
                } else if (command == "silent" || command == "echo") {
                    silent = command == "silent";
                }
                command.clear();
            }
        }
    }
    removeLink(link, slave);
    ::close(slaveFd);
    ::close(master);
    return 0;
}
