// The port lock that the wine tiers preload into wine's server (tests/tools/wine_port_lock.cpp),
// preloaded here into a shell whose redirections open files as the server opens devices: a
// terminal held by one open is refused to a second one (EACCES) until the first is closed, in the
// same process and in another one; other files open as often as asked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include "velmora_test_paths.h"

namespace {

const std::string kLock = std::string(VELMORA_BINARY_DIR) + "/tests/tools/libwine_port_lock.so";

// Runs the shell script with the lock preloaded and path as $1; its exit status, and what it wrote
// to standard error in errors.
int runLocked(const std::string& script, const std::string& path, std::string& errors) {
    char errorFile[] = "/tmp/velmora-port-lock-XXXXXX";
    const int errorFd = mkstemp(errorFile);
    if (errorFd < 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errorFd, STDERR_FILENO);
        setenv("LD_PRELOAD", kLock.c_str(), 1);
        execl("/bin/sh", "sh", "-c", script.c_str(), "sh", path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    char buffer[1024] = {};
    const ssize_t n = pread(errorFd, buffer, sizeof buffer - 1, 0);
    errors = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    close(errorFd);
    unlink(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PortLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kLock.c_str(), R_OK) != 0) {
            GTEST_SKIP() << "the port lock is not built: " << kLock;
        }
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        terminal_ = ptsname(master_);
    }
    void TearDown() override {
        if (master_ >= 0) {
            close(master_);
        }
    }

    int master_ = -1;
    std::string terminal_;
};

TEST_F(PortLockTest, ASecondOpenOfAHeldTerminalIsRefusedUntilTheFirstIsClosed) {
    std::string errors;
    // 3 holds it; 4 is refused; once 3 is closed, 4 opens.
    const std::string script =
        "exec 3<>\"$1\" || exit 10\n"
        "if (exec 4<>\"$1\") 2>/dev/null; then exit 11; fi\n"
        "exec 3>&-\n"
        "exec 4<>\"$1\" || exit 12\n";
    EXPECT_EQ(runLocked(script, terminal_, errors), 0) << errors;
}

TEST_F(PortLockTest, TheRefusalIsPermissionDeniedAlsoInAnotherProcess) {
    std::string errors;
    // The holder is this shell; the refused open is a child's, and says why.
    const std::string script =
        "exec 3<>\"$1\" || exit 10\n"
        "sh -c 'exec 4<>\"$1\"' child \"$1\" && exit 11\n"
        "exit 0\n";
    EXPECT_EQ(runLocked(script, terminal_, errors), 0) << errors;
    EXPECT_NE(errors.find("ermission denied"), std::string::npos) << errors;
}

TEST_F(PortLockTest, OtherFilesOpenAsOftenAsAsked) {
    char file[] = "/tmp/velmora-port-lock-file-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string errors;
    EXPECT_EQ(runLocked("exec 3<>\"$1\" && exec 4<>\"$1\"", file, errors), 0) << errors;
    EXPECT_EQ(runLocked("exec 3<>\"$1\" && exec 4<>\"$1\"", "/dev/null", errors), 0) << errors;
    unlink(file);
}

}  // namespace
