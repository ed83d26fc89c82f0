// The printer coming back under another link name when it restarts, as a USB printer does: the
// loader says when its firmware restarts, the runner's link mover moves the link (at once or after
// a gap without any link), and the runner does both on a real pseudo-terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "emulator/link_mover.h"
#include "emulator/loader_mode.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"
#include "velmora_test_paths.h"

namespace {

using namespace emulator;
using Clock = std::chrono::steady_clock;

struct FinishRow {
    const char* name;
    std::function<void(LoaderConfig&)> configure;
    bool restarts;  // the firmware restarts after FINISH
};

// Each row builds a fresh printer and loader on a fake clock, then feeds BEGIN and FINISH one byte
// at a time at loader::kRestartSpeed. Only the first row, which has a flashed version and no fault
// on FINISH, expects the observer to be called; CAN, silence and a missing version must each leave
// the count at zero.
TEST(LoaderFirmwareRestartTest, ObserverIsCalledOnlyWhenAnAcknowledgedFinishRestartsTheFirmware) {
    const std::vector<FinishRow> rows{
        {"acknowledged, a version to run",
         [](LoaderConfig& c) {
             c.flashedVersion = std::vector<std::string>{"665", "4", "32"};
         },
         true},
        {"refused with CAN",
         [](LoaderConfig& c) {
             c.flashedVersion = std::vector<std::string>{"665", "4", "32"};
             c.faults.canFinish = true;
         },
         false},
        {"left unanswered",
         [](LoaderConfig& c) {
             c.flashedVersion = std::vector<std::string>{"665", "4", "32"};
             c.faults.silentFinish = true;
         },
         false},
        {"no firmware to run: the loader keeps the line", [](LoaderConfig&) {}, false},
    };
    for (const auto& row : rows) {
        fakes::FakeClock clock;
        platform::PosixText text;
        VirtualPrinter printer(clock, text);
        LoaderConfig config;
        config.powerUpInLoader();
        // With a zero erase time, nothing has to wait between BEGIN and FINISH on a clock that the
        // test never advances.
        config.eraseMs = 0;
        // configure runs after the shared setup, so a row can override it. The last row changes
        // nothing, which leaves flashedVersion unset.
        row.configure(config);
        VirtualLoader loader(printer, config);
        int restarts = 0;
        bool inLoaderThen = true;
        // The observer records inLoader() at the moment it is called. So the test checks the state
        // the loader is in while it notifies, not just that it notified.
        loader.setFirmwareRestartObserver([&] {
            ++restarts;
            inLoaderThen = loader.inLoader();
        });
        const uint8_t begin = loader::kBegin;
        const uint8_t finish = loader::kFinish;
        printer.receive(&begin, 1, loader::kRestartSpeed);
        EXPECT_EQ(restarts, 0) << row.name << ": nothing restarts before FINISH";
        printer.receive(&finish, 1, loader::kRestartSpeed);
        EXPECT_EQ(restarts, row.restarts ? 1 : 0) << row.name;
        // inLoaderThen starts true, so a restarting row also fails if the loader still reports
        // itself in charge when the observer runs.
        if (row.restarts) {
            EXPECT_FALSE(inLoaderThen) << row.name << ": the firmware runs when it is called";
        }
    }
}

// What a runner's link went through: each drop and each move, in order.
class LinkRecord {
public:
    // Each callback appends to the shared list under the mutex, because the mover may call them
    // from its own thread. moveLink always reports success. The lambdas capture this, so the
    // record must outlive any mover given these callbacks.
    RunnerServing serving() {
        RunnerServing serving;
        serving.moveLink = [this](const std::string& path) {
            std::lock_guard lock(mutex_);
            steps_.push_back("move " + path);
            return true;
        };
        serving.dropLink = [this] {
            std::lock_guard lock(mutex_);
            steps_.push_back("drop");
        };
        return serving;
    }

    // Returns a copy taken under the lock, so a test can compare it while the mover may still be
    // calling in.
    std::vector<std::string> steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> steps_;
};

TEST(LinkMoverTest, WithoutAGapTheLinkMovesAtOnce) {
    LinkRecord links;
    // With a gap of 0 the move is recorded before move() returns, and no drop comes before it.
    LinkMover mover(0);
    mover.serving(links.serving());
    mover.move("/p/com4", "firmware");
    EXPECT_EQ(links.steps(), (std::vector<std::string>{"move /p/com4"}));
}

TEST(LinkMoverTest, ALaterMoveDropsTheOneStillWaitingAndStopDropsTheLast) {
    LinkRecord links;
    // A gap of 60000 ms never runs out within the test. Per the test name, one drop comes from the
    // second move replacing the waiting first and one from stop(), and neither path is moved.
    LinkMover mover(60000);
    mover.serving(links.serving());
    mover.move("/p/com4", "loader");
    mover.move("/p/com5", "firmware");
    mover.stop();
    EXPECT_EQ(links.steps(), (std::vector<std::string>{"drop", "drop"}))
        << "neither move waited out its minute, and neither was made";
    // After stop(), a further move leaves the record at its two drops.
    mover.move("/p/com6", "firmware");
    EXPECT_EQ(links.steps().size(), 2u) << "a stopped mover moves nothing";
}

// A line of the runner's record holding text, waiting up to two seconds for it.
bool recordHas(const std::string& path, const std::string& text) {
    // Polls 200 times at 10 ms, reading the whole file again each time. A file that does not exist
    // yet reads as empty, so the loop just keeps waiting.
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(path);
        std::stringstream record;
        record << in.rdbuf();
        if (record.str().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(LoaderLinkRunnerTest, AfterAFlashThePrinterComesBackUnderTheNewLinkOnceTheGapIsOver) {
    const std::string runner = std::string(VELMORA_BINARY_DIR) + "/emulator/virtual_printer_runner";
    // The test is skipped, not failed, when the runner binary is not there or not executable.
    if (access(runner.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "virtual_printer_runner is not built: " << runner;
    }
    char folder[] = "/tmp/velmora-relink-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so folder holds the real name afterwards.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string oldLink = dir + "/COM3", newLink = dir + "/COM4",
                      log = dir + "/printer.jsonl";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child runs the runner powered up in its loader, with zero erase time and a flashed
        // version. After FINISH it should take the name COM4 once a 300 ms gap without any link
        // has passed, and it logs to printer.jsonl.
        execl(runner.c_str(), runner.c_str(), "--link", oldLink.c_str(), "--in-loader",
              "--loader-erase-ms", "0", "--loader-flashed-version", "665.4.32",
              "--loader-finish-link", newLink.c_str(), "--loader-link-gap-ms", "300", "--log",
              log.c_str(), static_cast<char*>(nullptr));
        // _exit is reached only if execl fails. It ends the forked child without running the test
        // process's exit handlers.
        _exit(127);
    }
    // The start event means the runner is up, so the old link can be opened.
    ASSERT_TRUE(recordHas(log, R"("event":"start")"));

    platform::PosixSerialPorts ports;
    Clock::time_point finished;
    {
        // The port lives in this scope, so it is closed before the test checks the links.
        auto port = ports.open(oldLink);
        ASSERT_TRUE(port.ok()) << port.code();
        platform::SerialDcb dcb;
        dcb.baudRate = loader::kRestartSpeed;
        ASSERT_TRUE(port.value()->setState(dcb).ok());
        const uint8_t finish[] = {loader::kBegin, loader::kFinish};
        // The time is taken just before FINISH is written, so the gap check later measures from
        // the moment FINISH was sent.
        finished = Clock::now();
        ASSERT_EQ(port.value()->write(finish, sizeof finish).valueOr(0), 2u);
        ASSERT_TRUE(recordHas(log, R"("what":"finish")"));
    }
    // The finish event has been logged by now, and the old name must already be gone.
    EXPECT_FALSE(std::filesystem::is_symlink(oldLink)) << "the old name went with the restart";
    ASSERT_TRUE(recordHas(
        log, R"("event":"link","path":")" + newLink + R"(","moved":"yes","on":"firmware")"));
    // The move must not happen before the 300 ms given by --loader-link-gap-ms.
    EXPECT_GE(Clock::now() - finished, std::chrono::milliseconds(300)) << "not before the gap";
    EXPECT_TRUE(std::filesystem::is_symlink(newLink));
    {
        // The firmware answers ENQ at its own speed under the new name.
        auto port = ports.open(newLink);
        ASSERT_TRUE(port.ok()) << port.code();
        platform::SerialDcb dcb;
        // The runner got no --speed, and 57600 is the runner's default speed (see
        // runner_options_test), so the firmware answers there.
        dcb.baudRate = 57600;
        ASSERT_TRUE(port.value()->setState(dcb).ok());
        ASSERT_TRUE(port.value()->setTimeouts({100, 0, 1000, 0, 1000}).ok());
        const uint8_t enq = 0x05;
        ASSERT_EQ(port.value()->write(&enq, 1).valueOr(0), 1u);
        uint8_t answer = 0;
        EXPECT_EQ(port.value()->read(&answer, 1).valueOr(0), 1u);
        // 0x06 is ACK, the answer to the ENQ byte 0x05.
        EXPECT_EQ(answer, 0x06);
    }

    // SIGTERM must end the runner with exit status 0, and it must remove the link it made.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::is_symlink(newLink)) << "the runner removes the link it made";
    std::filesystem::remove_all(dir);
}

}  // namespace
