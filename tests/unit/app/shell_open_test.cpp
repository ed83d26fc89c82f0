// What the elevated installer opens: web pages over https only (through the shell), files the
// bridge install placed and payload files that are still the program's own (started with the
// system's environment); everything else is refused and logged.
#include "installer/app/shell_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/system_environment.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/shipped_payload.h"
#include "tests/support/test_context.h"

namespace {

using Kind = ShellTarget::Kind;

constexpr const char* kLogPath = "C:\\work\\Velmora Installer.log";
constexpr const char* kDriver = "Setup/stm32/VCP_V1.5.0_Setup_W8_x64_64bits.exe";

// The program's payload holds the driver installer, unpacked into the work folder "C:\work".
struct Bench {
    Bench() {
        test.files.addFolder("C:\\work");
        log.open(kLogPath);
        testsupport::shipPayload(test, parts.workspace, {{kDriver, "MZ driver installer"}});
    }

    bool open(const ShellTarget& target) {
        return openWithShell(parts.context(test.platform(), log), target, true);
    }
    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }

    fakes::FakePlatform test;
    TLogFile log{test.files, test.clock, test.text()};
    testsupport::ContextParts parts;
};

struct Row {
    const char* name;
    Kind kind;
    std::string target;
    bool opened;
    std::function<void(Bench&)> arrange = [](Bench&) {};
};

TEST(ShellOpen, OnlyHttpsPagesAndTheProgramsOwnFilesAreOpened) {
    const std::vector<Row> rows = {
        {"https page", Kind::WebPage, "https://help.velmora.example/kb/a-b_c~d/?sphrase_id=52509",
         true},
        {"https in capitals, port and fragment", Kind::WebPage,
         "HTTPS://Help.Velmora.example:8443/kb#part", true},
        {"percent-encoded", Kind::WebPage, "https://cabinet.velmora.example/a%20b", true},
        {"http", Kind::WebPage, "http://help.velmora.example/kb", false},
        {"file URL", Kind::WebPage, "file:///C:/Windows/System32/calc.exe", false},
        {"program path", Kind::WebPage, "C:\\Windows\\System32\\calc.exe", false},
        {"share", Kind::WebPage, "\\\\attacker\\share\\x.exe", false},
        {"other scheme", Kind::WebPage, "ms-settings:privacy", false},
        {"no host", Kind::WebPage, "https://", false},
        {"backslashes", Kind::WebPage, "https:\\\\help.velmora.example", false},
        {"user information", Kind::WebPage, "https://user@help.velmora.example/", false},
        {"quote that ends the browser's argument", Kind::WebPage,
         "https://help.velmora.example/\"--gpu-launcher=calc.exe", false},
        {"blank", Kind::WebPage, "https://help.velmora.example/a b", false},
        {"line break", Kind::WebPage, "https://help.velmora.example/\r\nx", false},
        {"non-ASCII", Kind::WebPage, "https://help.velmora.example/помощь", false},
        {"empty", Kind::WebPage, "", false},

        {"the agent", Kind::InstalledFile, "C:\\PortRelay\\Skylet.exe", true},
        {"the agent, other spelling", Kind::InstalledFile, "c:/portrelay//Skylet.exe", true},
        {"deeper inside", Kind::InstalledFile, "C:\\PortRelay\\c0c\\setupc.exe", true},
        {"the folder itself", Kind::InstalledFile, "C:\\PortRelay", false},
        {"out again", Kind::InstalledFile, "C:\\PortRelay\\..\\Windows\\System32\\calc.exe", false},
        {"a folder of a similar name", Kind::InstalledFile, "C:\\PortRelayX\\Skylet.exe", false},
        {"another drive", Kind::InstalledFile, "D:\\PortRelay\\Skylet.exe", false},
        {"relative", Kind::InstalledFile, "PortRelay\\Skylet.exe", false},
        {"share", Kind::InstalledFile, "\\\\C:\\PortRelay\\Skylet.exe", false},
        {"a web page", Kind::InstalledFile, "https://help.velmora.example/", false},

        {"the driver installer as shipped", Kind::ShippedFile, kDriver, true},
        {"changed after start-up", Kind::ShippedFile, kDriver, false,
         [](Bench& b) {
             b.test.files.addFile(shippedFilePath(b.parts.workspace, kDriver), "MZ another");
         }},
        {"missing", Kind::ShippedFile, kDriver, false,
         [](Bench& b) {
             (void)b.test.files.removeFile(shippedFilePath(b.parts.workspace, kDriver));
         }},
        {"not in the payload", Kind::ShippedFile, "Setup/stm32/other.exe", false,
         [](Bench& b) {
             b.test.files.addFile(shippedFilePath(b.parts.workspace, "Setup/stm32/other.exe"),
                                  "MZ");
         }},
    };
    for (const Row& row : rows) {
        Bench b;
        row.arrange(b);

        EXPECT_EQ(b.open({row.kind, row.target}), row.opened) << row.name;

        // A web page goes to the shell; a file, a program, is started with the system's
        // environment.
        const bool page = row.kind == Kind::WebPage;
        const auto calls = b.test.processes.shellCalls();
        const auto launches = b.test.processes.launches();
        ASSERT_EQ(calls.size(), row.opened && page ? 1u : 0u) << row.name;
        ASSERT_EQ(launches.size(), row.opened && !page ? 1u : 0u) << row.name;
        // The refusal names the target on one line, control characters shown as "?".
        std::string shown = row.target;
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
        const auto lines = b.logLines();
        const bool refusalLogged =
            !lines.empty() && lines.back().rfind("Не открыто: ", 0) == 0 &&
            lines.back().size() >= shown.size() &&
            lines.back().compare(lines.back().size() - shown.size(), shown.size(), shown) == 0;
        EXPECT_EQ(refusalLogged, !row.opened) << row.name;
        if (row.opened && page) {
            EXPECT_EQ(calls[0].file, row.target) << row.name;
            EXPECT_EQ(calls[0].verb, "open") << row.name;
            EXPECT_EQ(calls[0].parameters, "") << row.name;
            EXPECT_TRUE(calls[0].shown) << row.name;
        }
        if (row.opened && !page) {
            const std::string expected = row.kind == Kind::ShippedFile
                                             ? shippedFilePath(b.parts.workspace, row.target)
                                             : row.target;
            const platform::ProcessLaunch& launch = launches[0];
            EXPECT_EQ(launch.application, expected) << row.name;
            EXPECT_EQ(launch.commandLine, platform::quoteArgument(expected)) << row.name;
            EXPECT_EQ(launch.workingDirectory, expected.substr(0, expected.find_last_of("\\/")))
                << row.name << ": its own folder, not the installer's current one";
            EXPECT_FALSE(launch.hidden) << row.name;
            EXPECT_EQ(launch.waitMs, 0u) << row.name;
            EXPECT_EQ(launch.environment,
                      platform::systemEnvironment(b.test.registry, b.test.system))
                << row.name;
        }
    }
}

// Checked and then started as it was: the file is held against change until it runs.
TEST(ShellOpen, AShippedFileCannotBeChangedBetweenItsCheckAndItsStart) {
    Bench b;
    const std::string path = shippedFilePath(b.parts.workspace, kDriver);
    platform::Status swap;
    fakes::FakeProcesses::Script swapping;
    swapping.whenRun = [&] { swap = b.test.files.writeFile(path, "MZ swapped"); };
    b.test.processes.onLaunch("VCP_V1.5.0_Setup", swapping);

    ASSERT_TRUE(b.open({Kind::ShippedFile, kDriver}));

    EXPECT_EQ(swap.code(), platform::err::kSharingViolation);
    EXPECT_EQ(b.test.files.content(path), "MZ driver installer");
    EXPECT_TRUE(b.test.files.writeFile(path, "MZ later")) << "released after the start";
}

TEST(ShellOpen, AFailureOfTheShellOrOfTheStartIsLogged) {
    Bench b;
    b.test.processes.refuseShellOpen("help.velmora.example", platform::err::kFileNotFound);
    EXPECT_FALSE(b.open({Kind::WebPage, "https://help.velmora.example/kb"}));
    fakes::FakeProcesses::Script refused;
    refused.refuseCode = platform::err::kAccessDenied;
    b.test.processes.onLaunch("Skylet.exe", refused);
    EXPECT_FALSE(b.open({Kind::InstalledFile, "C:\\PortRelay\\Skylet.exe"}));

    const auto lines = b.logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Не открыто: ошибка 2: https://help.velmora.example/kb");
    EXPECT_EQ(lines.back(), "Не открыто: ошибка 5: C:\\PortRelay\\Skylet.exe");
}

}  // namespace
