// The NvBackup program itself, run as a process against the virtual printer on a
// pseudo-terminal: the POSIX serial backend, the console and the exit status as users see them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "emulator/memory_commands.h"
#include "emulator/pty_link.h"
#include "emulator/virtual_printer.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_text.h"
#include "velmora_test_paths.h"

// RunProcess copies the test's own environment from here into the child's, minus the variables it
// sets itself.
extern char** environ;

namespace nvbackup_test {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the pipe or the spawn fails, and when the child does not exit normally,
// which includes the SIGKILL after the time-out; output holds only standard output, as standard
// error is not captured.
struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// Runs the program with the arguments, VELMORA_SERIAL_DIR and the extra "NAME=value" variables
// set, collecting its standard output; kills it after two minutes so a hang fails the test
// instead of stalling it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& serialDir,
                         const std::vector<std::string>& extraEnvironment = {}) {
    int pipeFds[2];
    // Without a pipe nothing is spawned, and the result is the default: -1 and no output.
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and does not keep the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string variable(*e);
        // Variables the tests set themselves start from unset.
        if (variable.rfind("VELMORA_SERIAL_DIR=", 0) != 0 &&
            variable.rfind("VELMORA_LINK_PASSWORD=", 0) != 0) {
            envText.push_back(variable);
        }
    }
    // VELMORA_SERIAL_DIR is added after the filtering, so the child sees exactly one, pointing at
    // the test's folder; the extra variables follow it.
    envText.push_back("VELMORA_SERIAL_DIR=" + serialDir);
    envText.insert(envText.end(), extraEnvironment.begin(), extraEnvironment.end());
    // The pointers point into envText's strings, so they are taken only once envText is complete;
    // adding to envText afterwards could move the strings and leave envp dangling. The same holds
    // for argText and argv.
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // argv[0] is the program path itself.
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn takes the path as given, without a PATH search, and returns an error number
    // instead of setting errno.
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent then drops its write end, or read would never see end-of-file after the child
    // exits and the loop would run until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ProcessResult result;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        // Polling with a 200 ms limit lets the deadline be checked even while the child prints
        // nothing.
        const int ready = ::poll(&fd, 1, 200);
        if (ready > 0) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            // Zero means the child closed its standard output, normally by exiting; a read error
            // also ends the collection.
            if (n <= 0) {
                break;
            }
            result.output.append(buffer, static_cast<size_t>(n));
        }
        // After SIGKILL, waitpid still reaps the child, and WIFEXITED is false, so exitCode
        // becomes -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(pipeFds[0]);
    // waitpid blocks until the child ends, so a child that closed its standard output but keeps
    // running holds the test here.
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Binary mode keeps every byte of the image unchanged for the comparisons with the printer's
// memory.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program is started.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds the exact console text of one transfer: the heading line, one carriage-return-led count
// per full 64 bytes, then the last count again with a line break. For size 128 and verb Readed:
// the heading and \n, \rReaded 64 bytes of 128, \rReaded 128 bytes of 128, that last part again,
// then \n. Counts stop at the last multiple of 64 not above size.
std::string Progress(const char* heading, const char* verb, uint32_t size) {
    std::string text = std::string(heading) + "\n";
    std::string last;
    for (uint32_t done = 64; done <= size; done += 64) {
        last = "\r" + std::string(verb) + " " + std::to_string(done) + " bytes of " +
               std::to_string(size) + " ";
        text += last;
    }
    return text + last + "\n";
}

class NvBackupProcessTest : public ::testing::Test {
protected:
    // A missing binary skips the test instead of failing it; dir_ then stays empty, which TearDown
    // checks before removing anything.
    void SetUp() override {
        program_ = std::string(VELMORA_BINARY_DIR) + "/nvbackup/NvBackup";
        if (!fs::exists(program_)) {
            GTEST_SKIP() << "the NvBackup program is not built (" << program_ << ")";
        }
        // mkdtemp replaces the Xs in place, so each test gets its own folder for the device names
        // and images.
        char pattern[] = "/tmp/nvbackup-pty-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        // The link is stopped and its thread joined before the folder holding its paths is
        // removed.
        StopPrinter();
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // The printer with this version on a pseudo-terminal reachable as dir/COM5 and dir/ttyVP0.
    void StartPrinter(const std::string& version) {
        emulator::PrinterConfig config;
        config.version = {version, "1", "0"};
        printer_ = std::make_unique<emulator::VirtualPrinter>(clock_, text_, config);
        memory_ = emulator::MemoryCommands::Install(*printer_);
        // The link's own path is dir/ttyVP0, and COM5 is a symbolic link to its slave device, so
        // the program finds both names in the folder it gets as VELMORA_SERIAL_DIR.
        auto link = emulator::PtyLink::create(*printer_, (dir_ / "ttyVP0").string());
        ASSERT_TRUE(link) << "no pseudo-terminal: error " << link.code();
        link_ = std::move(link.value());
        fs::create_symlink(link_->slavePath(), dir_ / "COM5");
        // link_ is set before the thread starts, since serve runs on it until StopPrinter calls
        // stop.
        server_ = std::thread([this] { link_->serve(); });
    }

    void StopPrinter() {
        // Resetting link_ after the join keeps a second call from joining again.
        if (link_) {
            link_->stop();
            server_.join();
            link_.reset();
        }
    }

    ProcessResult Run(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}) {
        return RunProcess(program_, args, dir_.string(), environment);
    }

    std::string program_;
    fs::path dir_;
    // Declared before printer_, which is built from them; members are destroyed in reverse order,
    // so the printer goes first.
    platform::PosixClock clock_;
    platform::PosixText text_;
    std::unique_ptr<emulator::VirtualPrinter> printer_;
    std::shared_ptr<emulator::MemoryCommands> memory_;
    std::unique_ptr<emulator::PtyLink> link_;
    // A joinable std::thread calls std::terminate when destroyed, so StopPrinter must have joined
    // it by the time the fixture goes away.
    std::thread server_;
};

TEST_F(NvBackupProcessTest, ReadsBothAreasOverADevicePath) {
    StartPrinter("565");
    // One FRAM block at offset 4096 answers with a wrong checksum once; the run must still end
    // with status 0 and images equal to the printer's memory.
    memory_->AddFault(
        {emulator::MemoryArea::Fram, 4096, emulator::BlockFaultKind::WrongChecksum, 1});
    const auto nvr = dir_ / "nvr.bin";
    const auto fram = dir_ / "fram.bin";
    const auto result =
        Run({(dir_ / "ttyVP0").string(), "57600", "r", nvr.string(), fram.string()});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, Progress("Reading NVR ...", "Readed", 4096) +
                                 Progress("Reading FRAM ...", "Readed", 65536) + "Finished.\n");
    EXPECT_EQ(ReadWholeFile(nvr), memory_->Nvr());
    EXPECT_EQ(ReadWholeFile(fram), memory_->Fram());
    // With version 565 the FRAM image read back is 65536 bytes.
    EXPECT_EQ(fs::file_size(fram), 65536u);
}

TEST_F(NvBackupProcessTest, WritesBothFilesOverACOMName) {
    StartPrinter("665");
    const auto nvr = dir_ / "nvr.bin";
    const auto fram = dir_ / "fram.bin";
    // With version 665 the images written are 4096 and 32768 bytes; the row "file" in the next
    // test shows a 100-byte FRAM image is refused.
    WriteWholeFile(nvr, emulator::MemoryPattern(4096, 31));
    WriteWholeFile(fram, emulator::MemoryPattern(32768, 32));
    // COM5 is reached through the symbolic link made by StartPrinter; the lower-case r of the
    // reading test and the upper-case W here both select a mode.
    const auto result = Run({"COM5", "57600", "W", nvr.string(), fram.string()});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, Progress("Writing NVR ...", "Writed", 4096) +
                                 Progress("Writing FRAM ...", "Writed", 32768) + "Finished.\n");
    EXPECT_EQ(memory_->Nvr(), ReadWholeFile(nvr));
    EXPECT_EQ(memory_->Fram(), ReadWholeFile(fram));
}

TEST_F(NvBackupProcessTest, ExitStatusOfTheOutcomes) {
    StartPrinter("665");
    const auto nvr = (dir_ / "nvr.bin").string();
    const auto fram = (dir_ / "fram.bin").string();
    WriteWholeFile(nvr, std::string(4096, 'n'));
    // The 100-byte FRAM image makes only the "file" row fail; the rows before it stop earlier, on
    // the arguments or the port.
    WriteWholeFile(fram, std::string(100, 'f'));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    // Four arguments print the usage with status 2; an unlisted speed gives status 2 with no
    // output; a COM name with nothing behind it in the folder and an unusable image give status 1.
    const Row rows[] = {
        {"usage",
         {"COM5", "57600", "R", nvr},
         2,
         "Usage : NvBackup Port Baudrate Mode NVR-File FRAM-File\n"
         "      where Port = COM1,COM2 ...\n"
         "            BaudRate = 9600, 19200, 38400, 57600, 115200\n"
         "            Mode = R to read and W to write\n"},
        {"bad speed", {"COM5", "4800", "R", nvr, fram}, 2, ""},
        {"port", {"COM6", "57600", "R", nvr, fram}, 1, "Error port <COM6>opening.\n"},
        {"file", {"COM5", "57600", "W", nvr, fram}, 1, "Error file <" + fram + "> reading ...\n"},
    };
    for (const Row& row : rows) {
        const auto result = Run(row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.name;
        EXPECT_EQ(result.output, row.output) << row.name;
    }
    // No row reached the memory commands, so each failure came before any memory transfer.
    EXPECT_TRUE(memory_->Requests().empty());

    // Exchange: the printer refuses the version query.
    printer_->configure([](emulator::PrinterConfig& c) { c.faults.errors[0x02] = 0x09; });
    // This run does reach the printer, and the refused exchange ends it with status 1.
    const auto result = Run({"COM5", "57600", "R", nvr, fram});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "Error data exchange\n");
}

TEST_F(NvBackupProcessTest, LinkPasswordComesFromTheEnvironment) {
    StartPrinter("665");
    // One exchange is enough: the printer refuses the version query.
    printer_->configure([](emulator::PrinterConfig& c) { c.faults.errors[0x02] = 0x09; });
    const auto nvr = (dir_ / "nvr.bin").string();
    const auto fram = (dir_ / "fram.bin").string();
    struct Row {
        const char* name;
        std::vector<std::string> environment;
        std::string password;
    };
    // A five-character value is ignored like an unset one, and the link then uses WQJX.
    const Row rows[] = {
        {"configured", {"VELMORA_LINK_PASSWORD=Z9!k"}, "Z9!k"},
        {"not four characters", {"VELMORA_LINK_PASSWORD=Z9!kk"}, "WQJX"},
        {"not configured", {}, "WQJX"},
    };
    for (const Row& row : rows) {
        // Records are cleared for each run, so only that run's exchanges are checked, and every
        // one of them must carry the expected password.
        printer_->clearRecords();
        EXPECT_EQ(Run({"COM5", "57600", "R", nvr, fram}, row.environment).exitCode, 1) << row.name;
        const auto exchanges = printer_->exchanges();
        ASSERT_FALSE(exchanges.empty()) << row.name;
        for (const auto& exchange : exchanges) {
            EXPECT_EQ(exchange.request.password, row.password) << row.name;
        }
    }
}

TEST_F(NvBackupProcessTest, ImageArgumentsThatAreNotFilesEndTheRunAtOnce) {
    StartPrinter("665");
    // A terminal nobody types into and a pipe nobody writes to: reading either would wait for
    // ever (opening the pipe, too).
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The master end stays open until the end of the test, so the slave named by ptsname exists
    // while the program runs.
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string tty = ::ptsname(terminal);
    const auto fifo = (dir_ / "fram.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto nvr = (dir_ / "nvr.bin").string();
    const auto fram = (dir_ / "fram.bin").string();
    WriteWholeFile(nvr, std::string(4096, 'n'));
    WriteWholeFile(fram, std::string(32768, 'f'));

    // The tty is passed as the NVR image in the first run and the fifo as the FRAM image in the
    // second, each beside a regular file of the right size.
    const std::pair<std::string, std::string> rows[] = {{tty, fram}, {nvr, fifo}};
    for (const auto& [nvrArg, framArg] : rows) {
        // The bad argument is whichever is not the regular NVR file: the tty in the first row, the
        // fifo in the second.
        const std::string bad = nvrArg == nvr ? framArg : nvrArg;
        const auto result = Run({"COM5", "57600", "W", nvrArg, framArg});
        EXPECT_EQ(result.exitCode, 1) << bad;
        EXPECT_EQ(result.output, "Error file <" + bad + "> reading ...\n");
    }
    // Both runs end before any memory request.
    EXPECT_TRUE(memory_->Requests().empty());
    ::close(terminal);
}

}  // namespace
}  // namespace nvbackup_test
