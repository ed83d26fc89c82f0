// What the elevated installer opens: web pages over https only, and only through the desktop's
// shell; files the bridge install placed, and payload files that are still the program's own from
// a copy only administrators can change, started with the system's environment; everything else
// is refused and logged.
#include "installer/app/shell_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/folder_access.h"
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
    // The file lies alone in a folder of its own under the Windows temp folder, one that only
    // administrators can change.
    bool inFreshProtectedFolder(const std::string& file) {
        const std::string folder = file.substr(0, file.find_last_of("\\/"));
        const auto entries = test.files.list(folder);
        return folder.rfind(platform::joinPath("C:\\Windows", "Temp"), 0) == 0 &&
               test.files.access(folder) == platform::kProtectedFolderSddl && entries &&
               entries->size() == 1;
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

        // A web page goes to the desktop's shell; a file, a program, is started with the
        // system's environment.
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
            // A browser never runs with the installer's rights.
            EXPECT_TRUE(calls[0].asDesktopUser) << row.name;
        }
        if (row.opened && !page) {
            const platform::ProcessLaunch& launch = launches[0];
            const std::string& program = launch.application;
            if (row.kind == Kind::ShippedFile) {
                EXPECT_EQ(b.test.files.content(program), "MZ driver installer") << row.name;
                EXPECT_TRUE(b.inFreshProtectedFolder(program)) << program;
            } else {
                EXPECT_EQ(program, row.target) << row.name;
            }
            EXPECT_EQ(launch.commandLine, platform::quoteArgument(program)) << row.name;
            EXPECT_EQ(launch.workingDirectory, program.substr(0, program.find_last_of("\\/")))
                << row.name << ": its own folder, not the installer's current one";
            EXPECT_FALSE(launch.hidden) << row.name;
            EXPECT_EQ(launch.waitMs, 0u) << row.name;
            EXPECT_EQ(launch.environment,
                      platform::systemEnvironment(b.test.registry, b.test.system))
                << row.name;
        }
    }
}

// Checked and then started as it was: the program gets the compared bytes, from a copy that the
// work folder's file, changed meanwhile, does not reach.
TEST(ShellOpen, AShippedFileChangedAfterItsCheckIsNotWhatStarts) {
    Bench b;
    const std::string path = shippedFilePath(b.parts.workspace, kDriver);
    fakes::FakeProcesses::Script swapping;
    swapping.whenRun = [&] { ASSERT_TRUE(b.test.files.writeFile(path, "MZ swapped")); };
    b.test.processes.onLaunch("VCP_V1.5.0_Setup", swapping);

    ASSERT_TRUE(b.open({Kind::ShippedFile, kDriver}));

    const auto launches = b.test.processes.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(b.test.files.content(launches[0].application), "MZ driver installer");
    EXPECT_EQ(b.test.files.content(path), "MZ swapped") << "the work folder is the user's";
}

// The folder the driver installer runs from: a new one for each opening, made by this run with
// the protected access. Anything already in its place, left by someone else, is refused and left
// alone, and nothing is started.
TEST(ShellOpen, AShippedFileRunsFromAFolderOnlyThisRunMade) {
    const std::string guid = "{0C5E4A2B-7F31-4D8E-9A62-3B1F0E7D5C44}";
    const std::string folder = platform::joinPath(platform::joinPath("C:\\Windows", "Temp"),
                                                  "Velmora-0C5E4A2B-7F31-4D8E-9A62-3B1F0E7D5C44");
    const std::string theirs = "C:\\Users\\kassa\\Downloads";
    struct Row {
        const char* name;
        std::function<void(Bench&)> arrange;
        bool opened;
    };
    const Row rows[] = {
        {"missing: made now", [](Bench&) {}, true},
        {"made by this run: a second opening makes another",
         [](Bench& b) {
             ASSERT_TRUE(b.open({Kind::ShippedFile, kDriver}));
         },
         true},
        {"someone else's folder with a DLL to plant",
         [&](Bench& b) {
             b.test.files.addFile(platform::joinPath(folder, "version.dll"), "MZ planted");
         },
         false},
        {"someone else's junction", [&](Bench& b) { b.test.files.addLink(folder, theirs); }, false},
        {"someone else's file", [&](Bench& b) { b.test.files.addFile(folder, "x"); }, false},
        {"no Windows folder", [](Bench& b) { b.test.system.setWindowsFolder(""); }, false},
    };
    for (const Row& row : rows) {
        Bench b;
        b.test.files.addFolder(theirs);
        row.arrange(b);
        const size_t before = b.test.processes.launches().size();
        b.test.system.queueGuids({guid});

        EXPECT_EQ(b.open({Kind::ShippedFile, kDriver}), row.opened) << row.name;

        const auto launches = b.test.processes.launches();
        ASSERT_EQ(launches.size() - before, row.opened ? 1u : 0u) << row.name;
        const std::string copy = platform::joinPath(folder, "VCP_V1.5.0_Setup_W8_x64_64bits.exe");
        if (row.opened) {
            EXPECT_EQ(launches.back().application, copy) << row.name;
            EXPECT_TRUE(b.inFreshProtectedFolder(copy)) << row.name;
            if (launches.size() > 1) {
                EXPECT_NE(launches.front().application.substr(0, folder.size()), folder)
                    << row.name << ": the earlier opening had a folder of its own";
            }
        } else {
            EXPECT_EQ(b.logLines().back().rfind("Не открыто: ", 0), 0u) << row.name;
            EXPECT_FALSE(b.test.files.content(copy)) << row.name << ": written into theirs";
        }
        EXPECT_TRUE(b.test.files.list(theirs)->empty()) << row.name;
    }
}

// A page opens as the signed-in user would open it, through the desktop's shell; where there is
// none (a service, "-silent" without a desktop), it is not opened at all and the log says why.
TEST(ShellOpen, AWebPageOpensOnlyThroughTheDesktopsShell) {
    const std::string page = "https://help.velmora.example/kb/";
    {
        Bench b;
        ASSERT_TRUE(b.open({Kind::WebPage, page}));
        const auto calls = b.test.processes.shellCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].asDesktopUser);
        EXPECT_EQ(calls[0].file, page);
    }
    {
        Bench b;
        b.test.processes.refuseDesktopOpen(platform::err::kNotFound);
        EXPECT_FALSE(b.open({Kind::WebPage, page}));
        for (const auto& call : b.test.processes.shellCalls()) {
            EXPECT_TRUE(call.asDesktopUser) << "opened by the installer itself: " << call.file;
        }
        EXPECT_EQ(
            b.logLines().back(),
            "Не открыто: оболочка рабочего стола пользователя недоступна (ошибка 1168): " + page);
    }
}

// A page's failure is the desktop's shell's (above); a program's is that of its start.
TEST(ShellOpen, AFailureOfTheStartIsLogged) {
    Bench b;
    fakes::FakeProcesses::Script refused;
    refused.refuseCode = platform::err::kAccessDenied;
    b.test.processes.onLaunch("VCP_V1.5.0_Setup", refused);
    EXPECT_FALSE(b.open({Kind::ShippedFile, kDriver}));

    const auto lines = b.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Не открыто: ошибка 5: ")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with("VCP_V1.5.0_Setup_W8_x64_64bits.exe")) << lines.back();
}

}  // namespace
