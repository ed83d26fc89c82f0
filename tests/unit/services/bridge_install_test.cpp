// Unit tier: the bridge stage on fakes (processes, services, registry, files, clock).
#include "installer/services/bridge_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "installer/context/bridge_places.h"
#include "installer/services/port_relay_manager.h"
#include "installer/services/process_running.h"
#include "installer/services/service_folder.h"
#include "installer/services/uninstall_script.h"
#include "platform/folder_access.h"
#include "platform/zip/zip_writer.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/child_environment.h"
#include "tests/support/log_entries.h"
#include "tests/support/serial_port_map.h"
#include "tests/support/shipped_payload.h"
#include "tests/support/test_context.h"

namespace {

using platform::RegRoot;

constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";
// The package's path in the work folder as shippedFilePath derives it, used in the expected log
// lines.
const std::string kPackagePath =
    shippedFilePath(testsupport::ContextParts::workspaceAt("C:\\work"), PortRelayManager::kPackage);

// Answers the search for free addresses with a fixed list and a fixed found flag, and records the
// number of calls and the count asked for, so tests can check that two are asked for and that a
// failed search is logged.
class FakeAddresses : public FreeAddressSearch {
public:
    bool findFreeAddresses(std::vector<std::string>& list, int wanted) override {
        ++calls;
        wantedCount = wanted;
        list = answer;
        return found;
    }
    std::vector<std::string> answer = {"192.168.1.254", "192.168.1.253"};
    bool found = true;
    int calls = 0;
    int wantedCount = 0;
};

// A computer with COM1 and COM10 in its serial-port map and the bridge package in the program's
// payload and in the work folder; a fresh one for every row of a table.
struct Rig {
    // Marks COM1 and COM10 as taken, builds the bridge package and the legacy tool's package in
    // memory, and ships both into the payload and the work folder, so each Rig is a complete
    // starting state.
    Rig() {
        test.files.addFolder("C:\\Work");
        log.open(kLogPath);
        testsupport::listSerialPorts(test.registry,
                                     {{"\\Device\\Serial0", "COM1"}, {"\\Device\\cnca0", "COM10"}});
        platform::zip::ZipWriter zip(platform::LocalTime{2026, 1, 1});
        for (const auto& [name, bytes] : kPackageFiles) {
            (void)zip.addFile(name, bytes);
        }
        platform::zip::ZipWriter legacy(platform::LocalTime{2026, 1, 1});
        (void)legacy.addFile("serbox.exe", kSerbox);
        testsupport::shipPayload(
            test, parts.workspace,
            {{PortRelayManager::kPackage, zip.finish()}, {"Setup/serbox.zip", legacy.finish()}});
    }

    static constexpr const char* kUninstallScript = "pause\r\necho done\r\n";
    static constexpr const char* kSerbox = "MZ serbox";
    // The bridge package's members; installedBridge also writes these into the install folder to
    // stand for an earlier install.
    static constexpr std::pair<const char*, const char*> kPackageFiles[] = {
        {"install.cmd", "@echo install\r\n"},
        {"uninstallService.cmd", kUninstallScript},
        {"PortRelayService.exe", "MZ service"},
        {"c0c/uninstall.exe", "MZ"},
    };

    std::string packagePath() const {
        return platform::joinPath(parts.workspace.setupFolder, "PortRelay.zip");
    }
    std::string installDir() { return bridgeInstallFolder(test.platform()); }
    // Empty when bridgeCommandInterpreter yields nothing, so expected command lines then start
    // with empty quotes.
    std::string cmd() { return bridgeCommandInterpreter(test.platform()).value_or(""); }
    std::string inDir(const std::string& name) { return platform::joinPath(installDir(), name); }
    std::string inSystem(const std::string& name) {
        return platform::joinPath(test.system.systemFolder(), name);
    }
    // The command line of cmd.exe running program with arguments.
    std::string throughCmd(const std::string& program, const std::string& arguments) {
        // /D skips cmd's AutoRun commands, /V:OFF turns delayed expansion off and /E:ON keeps
        // command extensions. The whole command after /C goes into one more pair of quotes, which
        // cmd strips, leaving the program's own quotes. For example, program C:\x\a.cmd with /S
        // gives /C ""C:\x\a.cmd" /S".
        return platform::quoteArgument(cmd()) + " /D /V:OFF /E:ON /C \"\"" + program + "\" " +
               arguments + "\"";
    }

    // An installed bridge registered with imagePath, its service running, its folder holding
    // the package's files (the uninstall script only withScript) and the service folder the
    // older installations' tool, both made by an administrator.
    void installedBridge(const std::string& imagePath, bool withScript) {
        test.registry.setString(RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath",
                                imagePath);
        test.services.addService("PortRelay");
        (void)test.files.createProtectedFolder(installDir());
        for (const auto& [name, bytes] : kPackageFiles) {
            if (withScript || std::string(name) != "uninstallService.cmd") {
                test.files.addFile(inDir(name), bytes);
            }
        }
        // The legacy tool is placed in the folder derived from ImagePath; when none can be
        // derived, as for a quoted path, no tool is placed.
        if (const auto folder = serviceFolderOf(imagePath)) {
            (void)test.files.createProtectedFolder(*folder);
            test.files.addFile(platform::joinPath(*folder, "serbox.exe"), kSerbox);
        }
    }

    // Whether the install ended Ok; last holds its outcome.
    bool run(const std::string& port = "3", uint32_t speedIndex = 0,
             const std::string& previous = "") {
        // The stage gets a fresh context on every call, and last keeps its outcome for the tests
        // to inspect.
        last = installBridge(parts.context(test.platform(), log), port, speedIndex, previous,
                             addresses);
        return last.ok();
    }

    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }
    bool logHas(const std::string& line) const {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> commandLines() const {
        std::vector<std::string> lines;
        for (const auto& launch : test.processes.launches()) {
            lines.push_back(launch.commandLine);
        }
        return lines;
    }
    std::string installCommand(const std::string& tail) {
        // install.cmd gets the install folder first, then the ports and speed given in tail.
        return throughCmd(inDir("install.cmd"), installDir() + " " + tail);
    }

    fakes::FakePlatform test;
    TLogFile log{test.files, test.clock, test.text()};
    testsupport::ContextParts parts;
    FakeAddresses addresses;
    BridgeInstallOutcome last;
};

class BridgeInstallTest : public ::testing::Test, public Rig {};

TEST_F(BridgeInstallTest, FirstInstallTakesFreeNamesAndRunsTheScriptOnce) {
    ASSERT_TRUE(run("3", 0));

    // With port 3 requested, the two extra ports are COM11 and COM12, the first of the free names
    // the log lists, and speed index 0 gives 57600.
    EXPECT_EQ(commandLines(), std::vector<std::string>{installCommand("COM3 COM11 COM12 57600")});
    const auto launch = test.processes.launches().front();
    // The interpreter is cmd.exe from the system folder, built with the platform's path separator.
    EXPECT_EQ(launch.application,
              "C:\\Windows\\system32" + std::string(1, platform::kPathSeparator) + "cmd.exe")
        << "cmd.exe of the system folder";
    EXPECT_EQ(launch.workingDirectory, installDir()) << "bare names in the script stay in it";
    EXPECT_TRUE(launch.hidden);
    // 600000 ms, ten minutes, is the bound on install.cmd; the clean-ups in the reinstall test get
    // 120000 ms.
    EXPECT_EQ(launch.waitMs, 600000u);
    EXPECT_TRUE(test.files.exists(inDir("install.cmd")));
    EXPECT_TRUE(test.files.exists(inDir("c0c/uninstall.exe")));

    const auto lines = logLines();
    // The two addresses are logged lowest first, the reverse of the order the fake answers them
    // in.
    const std::vector<std::string> expected = {"Install PortRelay",
                                               "Searching free COM-ports",
                                               "COM11",
                                               "COM12",
                                               "COM13",
                                               "COM14",
                                               "Searching free IP ports",
                                               "192.168.1.253 and 192.168.1.254",
                                               "Install PortRelay, подготовка",
                                               "Install PortRelay, CreateDirectory " + installDir(),
                                               "Install PortRelay, ExtractAll " + packagePath(),
                                               "Install PortRelay, run /D /V:OFF /E:ON /C \"\"" +
                                                   inDir("install.cmd") + "\" " + installDir() +
                                                   " COM3 COM11 COM12 57600\""};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(addresses.wantedCount, 2);
    EXPECT_EQ(last.port, ComPort(3));
    EXPECT_EQ(parts.sink.events, (std::vector<std::string>{
                                     "status Установка службы устройства <COM3>", "progress 50"}));
    EXPECT_EQ(parts.sink.result, 0xFFFFFFFFu) << "the outcome is the task's to report";
    // A first install has nothing to remove, so none of the uninstall's pauses happen.
    EXPECT_EQ(test.clock.sleptMs(), 0u);
}

// The previous cash port comes from the bridge's settings file, which others may write: it is
// kept only as "COM" and 1 to 3 digits that is not the printer's port; any other is logged and
// the free names decide.
TEST_F(BridgeInstallTest, PortsAndSpeedAtTheEndOfTheCommand) {
    struct Row {
        uint32_t speedIndex;
        const char* previous;
        const char* tail;
        const char* refusal;  // the log line of a previous port not kept
    };
    const char* const notAPort = "\" is not COM and 1 to 3 digits: not kept";
    // Port 7 is requested. Speed indices 0 to 3 give 57600, 115200, 38400 and 19200. A kept
    // previous port replaces the second extra name, COM12. If it names the same port as a free
    // name (com11, COM011), that name is skipped, so COM12 stays beside it, and it is written as
    // given. Values with blanks, other characters, more than three digits or no digits are
    // refused, and so is the printer's own port COM7.
    const Row rows[] = {
        {0, "", "COM7 COM11 COM12 57600", nullptr},
        {1, "", "COM7 COM11 COM12 115200", nullptr},
        {2, "", "COM7 COM11 COM12 38400", nullptr},
        {3, "", "COM7 COM11 COM12 19200", nullptr},
        {0, "COM15", "COM7 COM11 COM15 57600", nullptr},    // the cash software keeps its port
        {0, "com11", "COM7 COM12 com11 57600", nullptr},    // the first free name is taken by it
        {0, "COM011", "COM7 COM12 COM011 57600", nullptr},  // the same port, however written
        {0, "COM12", "COM7 COM11 COM12 57600", nullptr},
        {0, "COM999", "COM7 COM11 COM999 57600", nullptr},
        {0, "COM15 & calc.exe", "COM7 COM11 COM12 57600", notAPort},
        {0, "COM15&calc", "COM7 COM11 COM12 57600", notAPort},
        {0, " COM15 ", "COM7 COM11 COM12 57600", notAPort},
        {0, "COM15 ", "COM7 COM11 COM12 57600", notAPort},
        {0, "COM1000", "COM7 COM11 COM12 57600", notAPort},
        {0, "COM", "COM7 COM11 COM12 57600", notAPort},
        {0, "COM-5", "COM7 COM11 COM12 57600", notAPort},
        {0, "LPT1", "COM7 COM11 COM12 57600", notAPort},
        {0, "COM7", "COM7 COM11 COM12 57600", " is the printer's own port: not kept"},
        {0, "com007", "COM7 COM11 COM12 57600", " is the printer's own port: not kept"},
    };
    for (const Row& row : rows) {
        Rig t;
        // A failed install cannot be checked row by row, so the row is recorded as a failure and
        // skipped.
        if (!t.run("7", row.speedIndex, row.previous)) {
            ADD_FAILURE() << row.previous << ": the install failed";
            continue;
        }
        EXPECT_EQ(t.commandLines().back(), t.installCommand(row.tail)) << row.previous;
        const auto lines = t.logLines();
        const bool refused = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Install PortRelay, previous cash port ", 0) == 0;
        });
        EXPECT_EQ(refused, row.refusal != nullptr) << row.previous;
        if (row.refusal != nullptr) {
            // The not-a-port message starts with a closing quote, so the expected line opens one
            // before the value, e.g. previous cash port "COM" is not COM and 1 to 3 digits; the
            // printer's-port message has no quotes.
            const std::string quoted = std::string(row.refusal) == notAPort
                                           ? "\"" + std::string(row.previous)
                                           : row.previous;
            EXPECT_TRUE(t.logHas("Install PortRelay, previous cash port " + quoted + row.refusal))
                << row.previous;
        }
    }
}

TEST_F(BridgeInstallTest, ReinstallRemovesTheOldBridgeFirst) {
    installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", true);
    const std::string target = inDir("jre\\bin\\javaw.exe");
    // Two runtimes with the same name: only the one running from the bridge's own folder, matched
    // by path, may be killed.
    const uint32_t bridgeRuntime = test.processes.addProcess("javaw.exe", target);
    const uint32_t otherRuntime =
        test.processes.addProcess("javaw.exe", "D:\\Tools\\jre\\bin\\javaw.exe");

    ASSERT_TRUE(run("3", 2, "COM15"));

    // The old bridge goes first: a service is stopped through net.exe from the system folder, the
    // legacy tool's -remove runs from the ImagePath folder, then the uninstall script, and only
    // then install.cmd, with previous port COM15 and speed index 2.
    EXPECT_EQ(commandLines(),
              (std::vector<std::string>{
                  throughCmd(inSystem("net.exe"), "stop ZentorCommander"),
                  throughCmd(platform::joinPath("C:\\PortRelay", "serbox.exe"), "-remove"),
                  throughCmd(inDir("uninstallService.cmd"), "/S"),
                  installCommand("COM3 COM11 COM15 38400")}));
    const auto launches = test.processes.launches();
    EXPECT_EQ(launches[0].waitMs, 120000u);
    EXPECT_EQ(launches[1].waitMs, 120000u);
    // The clean-ups start in the system folder, not the folders they come from.
    EXPECT_EQ(launches[0].workingDirectory, test.system.systemFolder());
    EXPECT_EQ(launches[1].workingDirectory, test.system.systemFolder());
    // The script goes to cmd.exe of the system folder, not to whichever interpreter Windows
    // would pick for a script started as a program.
    EXPECT_EQ(launches[2].application, cmd());
    EXPECT_EQ(launches[2].workingDirectory, installDir());
    EXPECT_EQ(launches[2].waitMs, 600000u);

    EXPECT_FALSE(test.processes.running(bridgeRuntime));
    EXPECT_TRUE(test.processes.running(otherRuntime));
    ASSERT_EQ(test.processes.terminations().size(), 1u);
    EXPECT_EQ(test.processes.terminations()[0].exitCode, 0xFFFFFFF7u);
    // A service that is being deleted may only be marked for deletion until it stops, so either
    // state is accepted.
    EXPECT_TRUE(test.services.markedForDelete("PortRelay") || !test.services.exists("PortRelay"));
    EXPECT_FALSE(test.registry.hasKey(RegRoot::LocalMachine, kPortRelayServiceKey));

    for (const char* line :
         {"Uninstall PortRelay", "kill process", "Delete", "Uninstall PortRelay, wait setupc",
          "Uninstall PortRelay, Delete SYSTEM\\CurrentControlSet\\Services\\PortRelay",
          "Uninstall PortRelay done"}) {
        EXPECT_TRUE(logHas(line)) << line;
    }
    EXPECT_TRUE(logHas("Uninstall PortRelay, Delete " + installDir()));
    // Two pauses of 5 s and at least one poll for the driver tool, all on the fake clock.
    EXPECT_GE(test.clock.sleptMs(), 11000u);
}

TEST_F(BridgeInstallTest, PauseLinesOfTheUninstallScriptBecomeTimeouts) {
    // Only lines that read pause in lower case, once surrounding blanks and tabs are ignored, are
    // replaced. Pause, pause now and echo pause stay as they are, CRLF and LF endings are kept,
    // and a last line without an ending counts too.
    EXPECT_EQ(uninstallScriptWithoutPauses("@echo off\r\npause\r\n  pause \t\r\necho pause\r\n"
                                           "Pause\r\npause now\npause",
                                           "T 5"),
              "@echo off\r\nT 5\r\nT 5\r\necho pause\r\nPause\r\npause now\nT 5");
    // An empty script stays empty.
    EXPECT_EQ(uninstallScriptWithoutPauses("", "T 5"), "");
}

TEST_F(BridgeInstallTest, WithoutUninstallScriptTheDriverUninstallerRunsSilently) {
    installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", false);
    ASSERT_TRUE(run());
    const auto launches = test.processes.launches();
    ASSERT_EQ(launches.size(), 4u);
    // Without the script, the third launch is the driver's uninstaller with /S, started directly
    // rather than through cmd, in the install folder.
    EXPECT_EQ(launches[2].application, inDir("c0c\\uninstall.exe"));
    EXPECT_EQ(launches[2].commandLine, inDir("c0c\\uninstall.exe") + " /S");
    EXPECT_EQ(launches[2].workingDirectory, installDir());
}

TEST_F(BridgeInstallTest, DevModeShowsEveryConsole) {
    // Dev mode must show the window of every program the stage starts, including the clean-ups.
    parts.devMode = true;
    installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", true);
    ASSERT_TRUE(run());
    ASSERT_EQ(test.processes.launches().size(), 4u);
    for (const auto& launch : test.processes.launches()) {
        EXPECT_FALSE(launch.hidden) << launch.commandLine;
    }
}

// Every program of the stage (the older installations' clean-ups, the uninstall script or the
// driver's uninstaller, install.cmd) starts with the machine's environment, never the user's that
// the installer was started with.
TEST(BridgeChildren, EveryProgramOfTheStageGetsTheMachinesEnvironment) {
    struct Row {
        const char* name;
        const char* uninstall;  // the installed bridge's uninstall script; none: no bridge
        size_t launches;
    };
    const Row rows[] = {
        {"first install", nullptr, 1},
        {"over a bridge with its uninstall script", "pause\r\n", 4},
        {"over a bridge without one", "", 4},
    };
    for (const Row& row : rows) {
        Rig t;
        // User variables are placed in the registry so that a child started with the user's
        // environment would be noticed.
        testsupport::plantUserEnvironment(t.test.registry);
        if (row.uninstall != nullptr) {
            t.installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", row.uninstall);
        }
        ASSERT_TRUE(t.run()) << row.name;
        const auto launches = t.test.processes.launches();
        // One launch on a first install; four over a bridge: three removal steps and install.cmd.
        ASSERT_EQ(launches.size(), row.launches) << row.name;
        for (const auto& launch : launches) {
            // childEnvironmentFault gives an empty string when it finds nothing wrong with the
            // launch's environment.
            EXPECT_EQ(testsupport::childEnvironmentFault(launch, t.test.system), "")
                << row.name << ": " << launch.commandLine;
        }
    }
}

// A registered folder with a blank goes into cmd's command quoted; one that is no usable path
// skips the older installations' clean-ups and the rest of the uninstall goes on.
TEST_F(BridgeInstallTest, TheServiceFolderComesFromImagePath) {
    struct Row {
        std::string imagePath;
        std::optional<std::string> folder;
    };
    // A folder is found for an unquoted absolute path, even one with a blank in it. There is none
    // for a quoted path, an empty or folder-less value, a bare program name, a 260-character
    // folder name, or a name holding |.
    const std::vector<Row> rows = {
        {"C:\\PortRelay\\prunsrv.exe //RS//PortRelay", "C:\\PortRelay"},
        {"C:\\Program Files\\PortRelay\\prunsrv.exe //RS//PortRelay",
         "C:\\Program Files\\PortRelay"},
        {"C:\\PortRelay\\prunsrv.exe", "C:\\PortRelay"},
        {"\"C:\\PortRelay\\prunsrv.exe\" //RS//PortRelay", std::nullopt},
        {"", std::nullopt},
        {"//RS//PortRelay", std::nullopt},
        {"prunsrv.exe", std::nullopt},
        {"C:\\" + std::string(260, 'a') + "\\x.exe", std::nullopt},
        {"C:\\Port|Relay\\x.exe", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(serviceFolderOf(row.imagePath), row.folder) << row.imagePath;
    }
}

// What cmd runs of "/C text": a text that starts with a quote and holds more than two, or holds
// special characters between its two, loses its first and its last quote and is read as it then
// stands; the first word, quoted or not, names the program, and "&", "|", "<", ">", "^", "(" or
// ")" outside quotes would split or change the command.
struct CmdReading {
    std::string program;
    bool split = false;
};

// Models cmd's reading of the text after /C. The outer pair of quotes is removed, then each quote
// toggles the quoted state; the first blank outside quotes ends the program name, and a special
// character outside quotes marks the command as split. Example: ""C:\a&calc\serbox.exe" -remove"
// gives program C:\a&calc\serbox.exe and split false, because the & lies inside quotes.
CmdReading cmdReads(const std::string& commandLine) {
    const size_t c = commandLine.find("/C ");
    std::string text = commandLine.substr(c + 3);
    if (!text.empty() && text.front() == '"') {
        text.erase(0, 1);
        // Expects a closing quote to remain once the first one is erased, as every command line
        // built by throughCmd has.
        text.erase(text.rfind('"'), 1);
    }
    CmdReading reading;
    bool quoted = false;
    bool inProgram = true;
    for (char ch : text) {
        if (ch == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && ch == ' ') {
            inProgram = false;
        }
        if (!quoted && std::string("&|<>^()").find(ch) != std::string::npos) {
            reading.split = true;
        }
        if (inProgram) {
            reading.program += ch;
        }
    }
    return reading;
}

// A folder from the service's ImagePath reaches cmd.exe inside its own quotes, whatever it holds;
// one with a character that cmd reads even there is not used.
TEST_F(BridgeInstallTest, RegistryFoldersStayInsideTheirQuotes) {
    struct Row {
        const char* folder;
        bool run;
    };
    // &, ^ and parentheses are plain characters inside quotes, so those folders are used. cmd
    // expands % even inside quotes, and ! with delayed expansion, so folders holding them are
    // skipped and logged.
    const Row rows[] = {
        {"C:\\PortRelay", true},    {"C:\\Program Files\\PortRelay", true},
        {"C:\\a&calc", true},       {"C:\\a^b", true},
        {"C:\\a(b)", true},         {"C:\\x y&(z)^w", true},
        {"C:\\a%ComSpec%b", false}, {"C:\\a%b", false},
        {"C:\\a!x!b", false},
    };
    for (const Row& row : rows) {
        Rig t;
        t.installedBridge(std::string(row.folder) + "\\prunsrv.exe //RS//PortRelay", false);
        ASSERT_TRUE(t.run()) << row.folder;
        const std::string serbox = platform::joinPath(row.folder, "serbox.exe");
        std::vector<std::string> serboxLines;
        for (const auto& line : t.commandLines()) {
            if (line.find("serbox.exe") != std::string::npos) {
                serboxLines.push_back(line);
            }
        }
        // A skipped folder must be logged, and the rest of the uninstall must still finish.
        if (!row.run) {
            EXPECT_TRUE(serboxLines.empty()) << row.folder;
            EXPECT_TRUE(t.logHas(
                "Uninstall PortRelay, serbox.exe -remove not run: the service "
                "folder \"" +
                std::string(row.folder) + "\" holds characters cmd.exe reads even in quotes"))
                << row.folder;
            EXPECT_TRUE(t.logHas("Uninstall PortRelay done")) << row.folder;
            continue;
        }
        ASSERT_EQ(serboxLines.size(), 1u) << row.folder;
        EXPECT_EQ(serboxLines[0], t.throughCmd(serbox, "-remove")) << row.folder;
        // The cmd model must find the full folder-plus-exe path as the program, with nothing
        // outside quotes that could split the command.
        const CmdReading reading = cmdReads(serboxLines[0]);
        EXPECT_EQ(reading.program, serbox) << serboxLines[0];
        EXPECT_FALSE(reading.split) << serboxLines[0];
    }
}

TEST_F(BridgeInstallTest, AnImagePathWithoutAFolderSkipsTheOlderClean_ups) {
    installedBridge("\"C:\\PortRelay\\prunsrv.exe\" //RS//PortRelay", false);
    ASSERT_TRUE(run());
    const auto lines = commandLines();
    // With no folder, both the net.exe stop and the legacy tool are skipped, leaving only the
    // driver's uninstaller and install.cmd.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], inDir("c0c\\uninstall.exe") + " /S");
    EXPECT_FALSE(test.registry.hasKey(RegRoot::LocalMachine, kPortRelayServiceKey));
    EXPECT_TRUE(logHas("Uninstall PortRelay done"));
}

TEST_F(BridgeInstallTest, EveryBoundEndsAsDecided) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> arrange;
        std::string logged;
        bool installs;
    };
    // With runsMs empty the fake process never ends, so only the stage's own wait bound can stop
    // waiting for it.
    fakes::FakeProcesses::Script forever;
    forever.runsMs = std::nullopt;
    // ERROR_TIMEOUT as the script's own exit code: a failure, but no time-out.
    fakes::FakeProcesses::Script exits1460;
    exits1460.exitCode = 1460;
    // A stuck install.cmd fails the stage; a stuck clean-up or a lingering driver tool is only
    // logged and the install goes on.
    const std::vector<Row> rows = {
        {"install script", [&](Rig& t) { t.test.processes.onLaunch("install.cmd", forever); },
         "Install PortRelay, install.cmd did not end within 600000 ms", false},
        {"install script exits 1460",
         [&](Rig& t) { t.test.processes.onLaunch("install.cmd", exits1460); },
         "Install PortRelay, install.cmd ended with exit code 1460", false},
        {"net stop", [&](Rig& t) { t.test.processes.onLaunch("stop ZentorCommander", forever); },
         "Uninstall PortRelay, net stop ZentorCommander did not end within 120000 ms", true},
        {"serbox", [&](Rig& t) { t.test.processes.onLaunch("serbox.exe", forever); },
         "Uninstall PortRelay, serbox.exe -remove did not end within 120000 ms", true},
        {"setupc", [&](Rig& t) { t.test.processes.addProcess("setupc.exe"); },
         "Uninstall PortRelay, setupc.exe still runs after 120000 ms", true},
    };
    for (const auto& row : rows) {
        Rig t;
        t.installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", false);
        row.arrange(t);
        const uint64_t start = t.test.clock.monotonicMs();
        EXPECT_EQ(t.run(), row.installs) << row.name;
        EXPECT_TRUE(t.logHas(row.logged)) << row.name;
        const auto lines = t.logLines();
        const auto timeOuts =
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("did not end within") != std::string::npos ||
                       line.find("still runs after") != std::string::npos;
            });
        // One time-out line is expected in every row except exit 1460, whose log reports an exit
        // code instead.
        EXPECT_EQ(timeOuts, row.logged.find("ended with exit code") == std::string::npos ? 1 : 0)
            << row.name;
        // A script past its bound and one that exits with the bound's code end alike; only the
        // log tells them apart.
        EXPECT_EQ(t.last.end, row.installs ? BridgeInstallEnd::Ok : BridgeInstallEnd::Failed)
            << row.name;
        // Both failing rows report 1460: one as the script's own exit code, the other as the
        // time-out's.
        EXPECT_EQ(t.last.code, row.installs ? 0u : 1460u) << row.name;
        // Bounded: the run's waits add up to the fixed pauses and the bounds, never more.
        EXPECT_LE(t.test.clock.monotonicMs() - start, 5000u + 5000u + 4 * 120000u + 600000u + 2000u)
            << row.name;
    }
}

TEST_F(BridgeInstallTest, FailuresBeforeTheScriptFailTheStage) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> arrange;
        std::string logged;
    };
    // Each failure arises before install.cmd could run. With an empty Windows folder, the install
    // folder comes out as the relative PortRelay, which the log quotes beside the system folder.
    const std::vector<Row> rows = {
        {"no serial-port map",
         [](Rig& t) { t.test.registry.removeKey(RegRoot::LocalMachine, kSerialCommKey); },
         "Install PortRelay, no free COM-ports: the serial-port map cannot be read"},
        {"no package", [](Rig& t) { (void)t.test.files.removeFile(t.packagePath()); },
         "Install PortRelay, package error 2: " + kPackagePath + " cannot be read (error 2)"},
        {"folder refused",
         [](Rig& t) { t.test.files.refuseWrites(t.installDir(), platform::err::kAccessDenied); },
         "Install PortRelay, CreateDirectory error 5"},
        {"no system folder", [](Rig& t) { t.test.system.setSystemFolder(""); },
         "Install PortRelay, install.cmd cannot be run: system folder \"\", install folder "
         "\"C:\\PortRelay\""},
        {"system folder not absolute",
         [](Rig& t) { t.test.system.setSystemFolder("Windows\\system32"); },
         "Install PortRelay, install.cmd cannot be run: system folder \"Windows\\system32\", "
         "install folder \"C:\\PortRelay\""},
        {"no Windows folder", [](Rig& t) { t.test.system.setWindowsFolder(""); },
         "Install PortRelay, install.cmd cannot be run: system folder \"C:\\Windows\\system32\", "
         "install folder \"PortRelay\""},
    };
    for (const auto& row : rows) {
        Rig t;
        row.arrange(t);
        EXPECT_FALSE(t.run()) << row.name;
        EXPECT_EQ(t.last.end, BridgeInstallEnd::Failed) << row.name;
        EXPECT_NE(t.last.code, 0u) << row.name;
        // No program may have been started when a step before the script fails.
        EXPECT_TRUE(t.test.processes.launches().empty()) << row.name;
        EXPECT_TRUE(t.logHas(row.logged)) << row.name;
    }
}

TEST_F(BridgeInstallTest, WithoutFreeAddressesTheFallbackIsRecorded) {
    // The search reports no free addresses but still fills the list; the install must go on and
    // log the fallback.
    addresses.found = false;
    addresses.answer = {"192.168.1.9"};
    ASSERT_TRUE(run());
    EXPECT_TRUE(logHas("Free IP ports not found"));
}

// The service runs what is unpacked as LocalSystem: the folder is made open to administrators
// only before anything goes into it, and is given that access again after install.cmd, which
// here makes the folder anew as the stand-in's xcopy may.
TEST_F(BridgeInstallTest, TheInstallFolderIsForAdministratorsOnlyBeforeAndAfterTheScript) {
    fakes::FakeProcesses::Script remakesTheFolder;
    std::optional<std::string> accessWhileTheScriptRuns;
    // Stands in for install.cmd recreating the folder with default access, recording the access it
    // found when it started.
    remakesTheFolder.whenRun = [&] {
        accessWhileTheScriptRuns = test.files.access(installDir());
        (void)test.files.removeTree(installDir());
        test.files.addFolder(installDir());
    };
    test.processes.onLaunch("install.cmd", remakesTheFolder);

    ASSERT_TRUE(run());

    const auto changes = test.files.changes();
    // The protected mkdir must come before the first write into the folder in the change log.
    const auto made = std::find(changes.begin(), changes.end(), "protected mkdir " + installDir());
    const auto firstFile = std::find_if(changes.begin(), changes.end(), [&](const std::string& c) {
        return c.rfind("write " + installDir(), 0) == 0;
    });
    ASSERT_NE(made, changes.end()) << "the folder is made with its access";
    EXPECT_LT(made, firstFile) << "before the first file is unpacked";
    EXPECT_EQ(accessWhileTheScriptRuns, platform::kProtectedFolderSddl);
    EXPECT_EQ(test.files.access(installDir()), platform::kProtectedFolderSddl)
        << "given again after the script";
}

TEST_F(BridgeInstallTest, AFolderThatCannotBeProtectedAgainFailsTheStage) {
    fakes::FakeProcesses::Script locksTheFolder;
    // install.cmd leaves a folder that refuses writes, so giving it its access again fails, and
    // access denied becomes the stage's code.
    locksTheFolder.whenRun = [&] {
        test.files.refuseWrites(installDir(), platform::err::kAccessDenied);
    };
    test.processes.onLaunch("install.cmd", locksTheFolder);

    EXPECT_FALSE(run());

    EXPECT_TRUE(logHas("Install PortRelay, protect " + installDir() + " error 5"));
    EXPECT_EQ(last.code, platform::err::kAccessDenied);
}

// What an earlier folder holds cannot be trusted: an older installer left it open to every user,
// so a file may have been put there that the service would load. One that cannot be deleted
// stops the install before anything is unpacked or run.
TEST_F(BridgeInstallTest, ALeftOverFolderThatCannotBeDeletedStopsTheInstall) {
    const std::string planted = inDir("jre\\bin\\version.dll");
    test.files.addFile(planted, "planted");
    // A file held open cannot be deleted (sharing violation, error 32), so clearing the left-over
    // folder fails before anything is unpacked.
    auto held = test.files.readAndHold(planted);
    ASSERT_TRUE(held);

    EXPECT_FALSE(run());

    EXPECT_TRUE(logHas("Install PortRelay, Delete error 32"));
    EXPECT_TRUE(test.processes.launches().empty());
    EXPECT_FALSE(test.files.exists(inDir("install.cmd")));
    EXPECT_EQ(last.code, platform::err::kSharingViolation);
}

// The package in the work folder can be changed by any program of the user's after start-up. One
// that is not the program's own is not used, and the installed bridge stays as it was.
TEST_F(BridgeInstallTest, APackageThatIsNotTheProgramsOwnChangesNothing) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> arrange;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"changed after start-up",
         [](Rig& t) {
             // A valid ZIP, but not the bytes the payload carries.
             platform::zip::ZipWriter zip(platform::LocalTime{2026, 1, 1});
             (void)zip.addFile("install.cmd", "@echo another\r\n");
             t.test.files.addFile(t.packagePath(), zip.finish());
         },
         "Install PortRelay, package error 13: " + kPackagePath +
             " is not the file this program carries: it was changed after start-up, so it is not "
             "used"},
        {"missing", [](Rig& t) { (void)t.test.files.removeFile(t.packagePath()); },
         "Install PortRelay, package error 2: " + kPackagePath + " cannot be read (error 2)"},
        {"not in the program's payload",
         [](Rig& t) {
             // Replaces the payload with one that lacks the bridge package, so the package cannot
             // be checked against it.
             testsupport::shipPayload(t.test, t.parts.workspace, {{"Setup/a.txt", ""}});
         },
         "Install PortRelay, package error 2: the program's own payload: no entry "
         "\"Setup/PortRelay.zip\""},
    };
    for (const Row& row : rows) {
        Rig t;
        t.installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", true);
        row.arrange(t);
        const size_t changesBefore = t.test.files.changes().size();

        EXPECT_FALSE(t.run()) << row.name;

        EXPECT_TRUE(t.logHas(row.logged)) << row.name;
        EXPECT_EQ(t.last.end, BridgeInstallEnd::Failed) << row.name;
        EXPECT_NE(t.last.code, 0u) << row.name;
        EXPECT_TRUE(t.test.processes.launches().empty()) << row.name << ": nothing run";
        EXPECT_TRUE(t.test.services.exists("PortRelay")) << row.name;
        EXPECT_TRUE(t.test.registry.hasKey(RegRoot::LocalMachine, kPortRelayServiceKey))
            << row.name;
        const auto changes = t.test.files.changes();
        // After the arranged state only appends to the log may appear: nothing is unpacked,
        // removed or protected.
        for (size_t i = changesBefore; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i], "append " + std::string(kLogPath)) << row.name;
        }
    }
}

// The old bridge's uninstall script is rewritten and run with administrator rights: its folder is
// made open to administrators only first, and nothing is run from a link in its place.
TEST_F(BridgeInstallTest, TheOldUninstallScriptRunsOnlyFromAProtectedFolder) {
    struct Row {
        const char* name;
        bool link;
    };
    for (const Row& row : {Row{"folder", false}, Row{"link in its place", true}}) {
        Rig t;
        if (row.link) {
            // A link is put where the install folder goes before installedBridge fills it.
            t.test.files.addLink(t.installDir());
        }
        t.installedBridge("C:\\PortRelay\\prunsrv.exe //RS//PortRelay", true);
        const std::string script = t.inDir("uninstallService.cmd");

        ASSERT_TRUE(t.run()) << row.name;

        const auto lines = t.commandLines();
        // The script goes to cmd.exe, in its quotes.
        const bool ran = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("\"" + script + "\" /S") != std::string::npos;
        });
        EXPECT_EQ(ran, !row.link) << row.name;
        // Up to the uninstall's deletion of the folder; the new package brings its own script.
        const auto changes = t.test.files.changes();
        // Only changes up to the removal of the old folder count, since the new install writes a
        // fresh script afterwards.
        const auto removed = std::find(changes.begin(), changes.end(), "remove " + t.installDir());
        const auto protect = std::find(changes.begin(), removed, "protect " + t.installDir());
        const auto rewritten = std::find(changes.begin(), removed, "write " + script);
        if (row.link) {
            // When nothing was rewritten before the removal, find returns its end bound, which is
            // removed itself.
            EXPECT_EQ(rewritten, removed) << row.name;
            EXPECT_TRUE(t.logHas("Uninstall PortRelay, protect " + t.installDir() +
                                 " error 5: nothing in it is run"))
                << row.name;
        } else {
            ASSERT_NE(rewritten, removed) << row.name;
            EXPECT_LT(protect, rewritten) << row.name;
        }
    }
}

TEST(ProcessRunning, MatchesNamesAsAsked) {
    fakes::FakeProcesses processes;
    processes.addProcess("SetupC.exe");
    processes.addProcess("javaw.exe");
    struct Row {
        const char* name;
        bool exact;
        bool running;
    };
    // Not exact is a case-insensitive substring match, so "etup" finds SetupC.exe. Exact is the
    // whole name, case-insensitive, with or without .exe, so "setupc" and "JAVAW" match but
    // "java.exe" does not match javaw.exe.
    const Row rows[] = {
        {"setupc.exe", false, true}, {"setupc", false, true},   {"setupc", true, true},
        {"etup", false, true},       {"etup", true, false},     {"java.exe", true, false},
        {"JAVAW", true, true},       {"cmd.exe", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(processRunning(processes, row.name, row.exact), row.running) << row.name;
    }
    // When the process list cannot be read, nothing counts as running.
    processes.failSnapshot(platform::err::kAccessDenied);
    EXPECT_FALSE(processRunning(processes, "javaw.exe", true));
}

}  // namespace

// A bridge folder somebody else made or changed before the run: it becomes administrators' own
// before anything in it runs, and only the programs of the installer's own packages run from it.
TEST(BridgeTakeOver, OnlyThePackagesOwnProgramsRunFromAFolderSomebodyElseMayHaveChanged) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> arrange;
        bool scriptRuns, serboxRuns;
        std::string logged;
    };
    const std::string folder = "C:\\PortRelay";
    // A user-made folder holding the package's own files still runs both programs. A changed
    // script, or a changed program it runs, stops the script. A foreign legacy tool stops only the
    // tool. A link or a second name of an outside file makes protecting fail, so nothing runs.
    const std::vector<Row> rows = {
        {"made by a user, the package's files",
         [&](Rig& t) {
             t.test.files.letUserChange(folder);
             t.test.files.letUserChange(t.inDir("uninstallService.cmd"));
         },
         true, true, ""},
        {"uninstall script changed",
         [&](Rig& t) { t.test.files.addFile(t.inDir("uninstallService.cmd"), "calc\r\n"); }, false,
         true,
         "Uninstall PortRelay, nothing in C:\\PortRelay is run: файл не тот, что в пакете "
         "Setup/PortRelay.zip: " +
             platform::joinPath(folder, "uninstallService.cmd")},
        {"a program the script runs changed",
         [&](Rig& t) { t.test.files.addFile(t.inDir("PortRelayService.exe"), "MZ other"); }, false,
         true, ""},
        {"serbox.exe planted",
         [&](Rig& t) { t.test.files.addFile(t.inDir("serbox.exe"), "MZ planted"); }, true, false,
         "Uninstall PortRelay, serbox.exe -remove not run: файл не тот, что в пакете "
         "Setup/serbox.zip: " +
             platform::joinPath(folder, "serbox.exe")},
        {"a link inside", [&](Rig& t) { t.test.files.addLink(t.inDir("jre")); }, false, false,
         "Uninstall PortRelay, protect C:\\PortRelay error 5: nothing in it is run"},
        {"a second name of somebody's file inside",
         [&](Rig& t) {
             t.test.files.addFile("C:\\Users\\cashier\\notes.txt", "theirs");
             t.test.files.addHardLink(t.inDir("notes.txt"), "C:\\Users\\cashier\\notes.txt");
         },
         false, false, "Uninstall PortRelay, protect C:\\PortRelay error 5: nothing in it is run"},
    };
    for (const Row& row : rows) {
        Rig t;
        t.installedBridge(folder + "\\prunsrv.exe //RS//PortRelay", true);
        // A timeout.exe lies in the folder in every row; the rewritten script must call the system
        // folder's one instead.
        t.test.files.addFile(t.inDir("timeout.exe"), "MZ planted");
        row.arrange(t);
        std::optional<std::string> scriptRun;
        fakes::FakeProcesses::Script readsItself;
        // Records the script's content as it is when it runs, that is, after the rewrite.
        readsItself.whenRun = [&] {
            scriptRun = t.test.files.content(t.inDir("uninstallService.cmd"));
        };
        t.test.processes.onLaunch("uninstallService.cmd", readsItself);
        ASSERT_TRUE(t.run()) << row.name;
        bool serboxRan = false;
        for (const auto& line : t.commandLines()) {
            serboxRan = serboxRan || line.find("serbox.exe") != std::string::npos;
        }
        EXPECT_EQ(scriptRun.has_value(), row.scriptRuns) << row.name;
        EXPECT_EQ(serboxRan, row.serboxRuns) << row.name;
        if (scriptRun) {
            // The pause line has become the quoted system timeout.exe with 5, and the rest of the
            // script is kept.
            EXPECT_EQ(*scriptRun,
                      platform::quoteArgument(t.inSystem("timeout.exe")) + " 5\r\necho done\r\n")
                << row.name << ": the system's timeout, never one in the folder";
        }
        if (!row.logged.empty()) {
            EXPECT_TRUE(t.logHas(row.logged)) << row.name;
        }
    }
}

TEST(BridgeTakeOver, WhatSomebodyElseLeftBesideThePackagesProgramsIsGoneBeforeAnyOfThemRuns) {
    const std::string folder = "C:\\PortRelay";
    // DLLs, a manifest and a .local folder beside the programs: files Windows can load in place of
    // system ones when a program starts.
    const std::vector<std::string> planted = {"version.dll", "c0c\\uxtheme.dll",
                                              "PortRelayService.exe.manifest", "serbox.exe.local"};
    struct Row {
        const char* name;
        bool madeByAUser;
    };
    for (const Row row : {Row{"made by a user", true}, Row{"made by an administrator", false}}) {
        Rig t;
        t.installedBridge(folder + "\\prunsrv.exe //RS//PortRelay", true);
        for (const auto& name : planted) {
            if (name.ends_with(".local")) {
                t.test.files.addFolder(t.inDir(name));
            } else {
                t.test.files.addFile(t.inDir(name), "MZ theirs");
            }
        }
        // The settings file is not one of the planted files and must still be there when each
        // program starts.
        t.test.files.addFile(t.inDir("PortRelay.ini"), "[port]\r\n");
        if (row.madeByAUser) {
            t.test.files.letUserChange(folder);
        }
        // What lies beside the programs at the moment each of them starts.
        std::vector<std::vector<std::string>> seen;
        // Runs as each watched program starts and records which planted names exist at that
        // moment.
        auto looks = [&] {
            std::vector<std::string> present;
            for (const auto& name : planted) {
                if (t.test.files.exists(t.inDir(name))) {
                    present.push_back(name);
                }
            }
            EXPECT_TRUE(t.test.files.exists(t.inDir("PortRelay.ini"))) << row.name;
            seen.push_back(present);
        };
        for (const char* program : {"serbox.exe", "uninstallService.cmd"}) {
            fakes::FakeProcesses::Script script;
            script.whenRun = looks;
            t.test.processes.onLaunch(program, script);
        }
        ASSERT_TRUE(t.run()) << row.name;

        ASSERT_EQ(seen.size(), 2u) << row.name << ": serbox.exe and the uninstall script ran";
        for (const auto& present : seen) {
            // In a user-made folder the foreign files are gone before either program starts; an
            // administrator-made folder is left as it is.
            EXPECT_EQ(present, row.madeByAUser ? std::vector<std::string>{} : planted) << row.name;
        }
        EXPECT_EQ(t.logHas("Uninstall PortRelay, removed " + t.inDir("version.dll") +
                           ": not the package's own"),
                  row.madeByAUser)
            << row.name;
    }
}
