// The virtual printer on a real pseudo-terminal, reached through the POSIX serial backend.

#include "emulator/pty_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_text.h"
#include "velmora_test_paths.h"

namespace {

using namespace emulator;

// Opens a device at a speed with short read time-outs.
std::unique_ptr<platform::SerialPort> openAt(const std::string& path, uint32_t baud) {
    // On a failed open, the test records a failed expectation and returns nullptr, so each caller
    // follows with ASSERT_TRUE(port). Only the baud rate is set in the otherwise default DCB.
    platform::PosixSerialPorts ports;
    auto port = ports.open(path);
    EXPECT_TRUE(port.ok()) << path << " error " << port.code();
    if (!port) {
        return nullptr;
    }
    platform::SerialDcb dcb;
    dcb.baudRate = baud;
    EXPECT_TRUE(port.value()->setState(dcb).ok());
    EXPECT_TRUE(port.value()->setTimeouts({100, 0, 300, 0, 1000}).ok());
    return std::move(port.value());
}

// One write, then one read of up to 256 bytes. A read that times out with nothing gives "", and a
// failed read gives "<error>", so silence and failure stay apart.
std::string roundTrip(platform::SerialPort& port, const std::string& bytes) {
    // A write that fails shows as the read that gets nothing back.
    (void)port.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    uint8_t buffer[256];
    auto got = port.read(buffer, sizeof buffer);
    return got ? std::string(reinterpret_cast<char*>(buffer), got.value()) : "<error>";
}

class PtyLinkTest : public ::testing::Test {
protected:
    // The server thread is started only after the link exists. If create fails, link stays null
    // and no thread is started.
    void SetUp() override {
        auto created = PtyLink::create(printer);
        ASSERT_TRUE(created.ok()) << created.code();
        link = std::move(created.value());
        server = std::thread([this] { link->serve(); });
    }
    // stop() must come before join(), or serve() would not return. When link is null there is no
    // thread to join.
    void TearDown() override {
        if (link) {
            link->stop();
            server.join();
        }
    }

    platform::PosixClock clock;
    platform::PosixText text;
    // printer is declared before link, so it is built first and destroyed after the link that
    // serves it.
    VirtualPrinter printer{clock, text};
    std::unique_ptr<PtyLink> link;
    std::thread server;
};

TEST_F(PtyLinkTest, AnswersAtItsSpeedAndIgnoresOthers) {
    // At 115200 the printer must stay silent. After the port switches to 57600 it answers.
    auto port = openAt(link->slavePath(), 115200);
    ASSERT_TRUE(port);
    EXPECT_EQ(roundTrip(*port, "\x05"), "");

    platform::SerialDcb dcb;
    dcb.baudRate = 57600;
    ASSERT_TRUE(port->setState(dcb).ok());
    EXPECT_EQ(roundTrip(*port, "\x05"), "\x06");
    const std::string frame = buildRequest('!', 0x02, {"21"});
    EXPECT_EQ(roundTrip(*port, frame), buildAnswer('!', 0x02, 0, {"21", "3"}));
    // Only the ENQ sent at the matching speed is counted, so the one sent at 115200 never reached
    // the printer.
    EXPECT_EQ(printer.enqCount(), 1u);
}

TEST_F(PtyLinkTest, ControlBytesCrossTheLineUnchanged) {
    auto port = openAt(link->slavePath(), 57600);
    ASSERT_TRUE(port);
    // ETX (Ctrl-C), CR and LF would be eaten or turned by a terminal in cooked mode.
    printer.setCommandHandler(0x55, [](const Request&) { return Answer::ok({"\r\n\x03?"}); });
    // The request carries CR and LF, and the handler's answer carries CR, LF and 0x03. Both
    // directions must arrive byte for byte, which only happens if the line is raw.
    const std::string answer = roundTrip(*port, buildRequest('!', 0x55, {"a\rb\nc"}));
    EXPECT_EQ(answer, buildAnswer('!', 0x55, 0, {"\r\n\x03?"}));
    EXPECT_EQ(printer.exchanges().at(0).request.fields.at(0), "a\rb\nc");
}

// The runner must print the pty slave's path as its first line, point --link at it, answer with
// the --model it was given (8 here), and on SIGTERM exit with 0 and remove the link.
TEST(PtyRunnerTest, RunnerPrintsTheSlaveMakesTheLinkAndStopsOnSigterm) {
    const std::string runner = std::string(VELMORA_BINARY_DIR) + "/emulator/virtual_printer_runner";
    if (access(runner.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "virtual_printer_runner is not built: " << runner;
    }
    char dir[] = "/tmp/velmora-runner-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string linkPath = std::string(dir) + "/COM8";

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's stdout goes into the pipe so the parent can read the printed slave path.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(runner.c_str(), runner.c_str(), "--link", linkPath.c_str(), "--model", "8",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its own write end, so fgets sees end of file if the runner dies without
    // printing.
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    std::string slave(line);
    // fgets keeps the newline, which would spoil the comparison with read_symlink.
    while (!slave.empty() && slave.back() == '\n') {
        slave.pop_back();
    }
    EXPECT_EQ(std::filesystem::read_symlink(linkPath).string(), slave);

    {
        auto port = openAt(linkPath, 57600);
        ASSERT_TRUE(port);
        EXPECT_EQ(roundTrip(*port, "\x05"), "\x06");
        EXPECT_EQ(roundTrip(*port, buildRequest('!', 0x02, {"21"})),
                  buildAnswer('!', 0x02, 0, {"21", "8"}));
    }

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(linkPath));
    fclose(output);
    std::filesystem::remove_all(dir);
}

}  // namespace
