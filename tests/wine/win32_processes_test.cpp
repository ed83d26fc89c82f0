/*
 * Runs Win32Processes against real programs under wine: cmd.exe, a command script the test writes,
 * and the test_service.exe helper beside the test binary. create is checked for exit codes,
 * working directory, a missing program, bounded and zero waits and the hidden show request;
 * snapshot and imagePath for this program and a launched one; terminate and imagePath for an
 * unknown pid; shellOpen for starting a program, its working folder and a missing file; and
 * openAsDesktopUser for its refusals. Helpers that keep running are terminated by the test, and
 * files it writes go to the temp folder and are deleted.
 */
#include "platform/win32/win32_processes.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <exdisp.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/win32/com_scope.h"
#include "platform/win32/wide.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::ProcessEntry;
using platform::ProcessLaunch;
using platform::Win32Processes;

// A failed snapshot is reported as a test failure and counts as not found; name is filled only
// when the pid is listed.
bool inSnapshot(Win32Processes& processes, uint32_t pid, std::string* name = nullptr) {
    auto entries = processes.snapshot();
    EXPECT_TRUE(entries.ok()) << "snapshot code " << entries.code();
    if (!entries.ok()) {
        return false;
    }
    auto it = std::find_if(entries->begin(), entries->end(),
                           [pid](const ProcessEntry& e) { return e.pid == pid; });
    if (it != entries->end() && name != nullptr) {
        *name = it->exeName;
    }
    return it != entries->end();
}

std::string systemCmd() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return platform::win32::fromWide(folder) + "\\cmd.exe";
}

TEST(Win32Processes, HiddenCommandsReturnTheirExitCode) {
    Win32Processes processes;
    struct Row {
        const char* label;
        std::string application;
        std::string commandLine;
        uint32_t exitCode;
    };
    // 300 does not fit in a byte; a full 32-bit exit code must come back as it is.
    const Row rows[] = {
        {"by command line", "", "cmd.exe /c exit 7", 7},
        {"by application path", systemCmd(), systemCmd() + " /C exit 0", 0},
        {"large code", "", "cmd.exe /c exit 300", 300},
    };
    for (const Row& row : rows) {
        ProcessLaunch launch;
        launch.application = row.application;
        launch.commandLine = row.commandLine;
        launch.hidden = true;
        auto outcome = processes.create(launch);
        ASSERT_TRUE(outcome.ok()) << row.label << ": code " << outcome.code();
        EXPECT_TRUE(outcome->exited) << row.label;
        EXPECT_EQ(row.exitCode, outcome->exitCode) << row.label;
        // The pid stays known in the outcome even after the process has exited.
        EXPECT_NE(0u, outcome->pid) << row.label;
    }
}

// The uninstall runs a command script given as the application, with "/S" after it.
TEST(Win32Processes, CommandScriptAsApplicationRunsThroughTheInterpreter) {
    const std::string script =
        winetest::tempFolder() + "\\velmora_" + winetest::uniqueSuffix() + ".cmd";
    {
        // Written in binary so the script keeps its \r\n line ends; the path goes through toWide
        // so a non-ASCII temp folder still works.
        std::ofstream out(platform::win32::toWide(script).c_str(), std::ios::binary);
        // The script exits with 5 only when its first argument is /S and with 1 otherwise, so 5
        // proves the argument reached it.
        out << "@echo off\r\nif \"%1\"==\"/S\" exit /b 5\r\nexit /b 1\r\n";
    }
    Win32Processes processes;
    ProcessLaunch launch;
    launch.application = script;
    launch.commandLine = script + " /S";
    launch.waitMs = 60000;
    auto outcome = processes.create(launch);
    DeleteFileW(platform::win32::toWide(script).c_str());
    ASSERT_TRUE(outcome.ok()) << "code " << outcome.code();
    ASSERT_TRUE(outcome->exited);
    EXPECT_EQ(5u, outcome->exitCode);
}

TEST(Win32Processes, WorkingDirectoryIsApplied) {
    const std::string folder = winetest::tempFolder();
    const std::string marker = "velmora_cwd_" + winetest::uniqueSuffix() + ".txt";
    Win32Processes processes;
    ProcessLaunch launch;
    // The marker is a bare file name, so it lands in the temp folder only if workingDirectory was
    // applied.
    launch.commandLine = "cmd.exe /c echo x> " + marker;
    launch.workingDirectory = folder;
    auto outcome = processes.create(launch);
    ASSERT_TRUE(outcome.ok()) << outcome.code();
    const std::wstring markerPath = platform::win32::toWide(folder + "\\" + marker);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(markerPath.c_str()));
    DeleteFileW(markerPath.c_str());
}

TEST(Win32Processes, MissingProgramIsRefusedWithItsCode) {
    Win32Processes processes;
    ProcessLaunch launch;
    launch.application = winetest::ownFolder() + "\\no_such_program_here.exe";
    launch.commandLine = launch.application;
    auto outcome = processes.create(launch);
    EXPECT_EQ(platform::err::kFileNotFound, outcome.code());
}

// A program that keeps running: the bounded wait ends, the process stays until terminated.
TEST(Win32Processes, BoundedWaitLeavesTheProcessRunningUntilTerminated) {
    Win32Processes processes;
    const std::string program = winetest::ownFolder() + "\\test_service.exe";
    ProcessLaunch launch;
    launch.application = program;
    launch.commandLine = "\"" + program + "\" --idle";
    // 200 ms is too short for the --idle helper to end, so the outcome must report it still
    // running.
    launch.waitMs = 200;
    auto outcome = processes.create(launch);
    ASSERT_TRUE(outcome.ok()) << "code " << outcome.code();
    EXPECT_FALSE(outcome->exited);
    const uint32_t pid = outcome->pid;

    std::string name;
    ASSERT_TRUE(inSnapshot(processes, pid, &name));
    EXPECT_EQ("test_service.exe", name);
    auto path = processes.imagePath(pid);
    ASSERT_TRUE(path.ok()) << "code " << path.code();
    EXPECT_TRUE(winetest::endsWithNoCase(*path, "\\test_service.exe")) << *path;

    ASSERT_TRUE(processes.terminate(pid, 0xFFFFFFF7).ok());
    bool gone = false;
    // Polls up to 50 times, 100 ms apart, 5 s in all, since a terminated process can stay listed
    // for a moment.
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = !inSnapshot(processes, pid);
        if (!gone) {
            Sleep(100);
        }
    }
    EXPECT_TRUE(gone) << "process " << pid << " still listed 5 s after terminate";
}

TEST(Win32Processes, ZeroWaitReturnsAtOnce) {
    Win32Processes processes;
    const std::string program = winetest::ownFolder() + "\\test_service.exe";
    ProcessLaunch launch;
    // Only a command line, no application; with a zero wait create returns at once.
    launch.commandLine = "\"" + program + "\" --idle";
    launch.waitMs = 0;
    auto outcome = processes.create(launch);
    ASSERT_TRUE(outcome.ok()) << "code " << outcome.code();
    EXPECT_FALSE(outcome->exited);
    // Terminated here, since nothing else would end the idle helper.
    EXPECT_TRUE(processes.terminate(outcome->pid, 1).ok());
}

// Without STARTF_USESHOWWINDOW and SW_HIDE a GUI program started "hidden" shows its window.
TEST(Win32Processes, AHiddenLaunchAsksTheWindowToStayHidden) {
    Win32Processes processes;
    const std::string program = winetest::ownFolder() + "\\test_service.exe";
    const struct {
        bool hidden;
        uint32_t answer;
    } rows[] = {{true, 0x10000u | SW_HIDE}, {false, 0u}};
    for (const auto& row : rows) {
        ProcessLaunch launch;
        launch.application = program;
        launch.commandLine = platform::quoteArgument(program) + " --show-request";
        launch.hidden = row.hidden;
        launch.waitMs = 60000;
        auto outcome = processes.create(launch);
        ASSERT_TRUE(outcome.ok()) << "code " << outcome.code();
        ASSERT_TRUE(outcome->exited);
        EXPECT_EQ(row.answer, outcome->exitCode) << "hidden " << row.hidden;
    }
}

TEST(Win32Processes, SnapshotAndImagePathKnowThisProgram) {
    Win32Processes processes;
    std::string name;
    ASSERT_TRUE(inSnapshot(processes, GetCurrentProcessId(), &name));
    // The snapshot names this process by the file name of its executable alone; imagePath gives
    // the full path.
    EXPECT_EQ("wine_tests.exe", name);
    auto path = processes.imagePath(GetCurrentProcessId());
    ASSERT_TRUE(path.ok()) << "code " << path.code();
    EXPECT_TRUE(winetest::endsWithNoCase(*path, "\\wine_tests.exe")) << *path;
}

TEST(Win32Processes, UnknownPidIsAnError) {
    Win32Processes processes;
    const uint32_t unused = 0x7FFFFFF0;
    EXPECT_FALSE(processes.terminate(unused, 1).ok());
    EXPECT_FALSE(processes.imagePath(unused).ok());
}

TEST(Win32Processes, ShellOpenStartsAProgramAndReportsAMissingFile) {
    Win32Processes processes;
    const std::string marker =
        winetest::tempFolder() + "\\velmora_shell_" + winetest::uniqueSuffix() + ".txt";
    const std::wstring wmarker = platform::win32::toWide(marker);
    ASSERT_TRUE(
        processes.shellOpen(systemCmd(), "/c echo x> \"" + marker + "\"", "open", false).ok());
    // The shell does not wait for the program; give it a bounded moment to write.
    bool written = false;
    // Polls up to 100 times, 100 ms apart, 10 s in all, for the marker cmd.exe writes.
    for (int i = 0; i < 100 && !written; ++i) {
        written = GetFileAttributesW(wmarker.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!written) {
            Sleep(100);
        }
    }
    EXPECT_TRUE(written);
    DeleteFileW(wmarker.c_str());

    auto missing =
        processes.shellOpen(winetest::ownFolder() + "\\no_such_file_here.exe", "", "open", true);
    // A program that does not exist is reported as kFileNotFound.
    EXPECT_EQ(platform::err::kFileNotFound, missing.code());
}

// The shell starts a program in the program's own folder, never in the installer's current one
// (often a user's Downloads), where it would look for the DLLs the system's folders lack.
TEST(Win32Processes, ShellOpenRunsAProgramInItsOwnFolder) {
    Win32Processes processes;
    const std::string marker =
        winetest::tempFolder() + "\\velmora_cwd_" + winetest::uniqueSuffix() + ".txt";
    const std::string cmd = systemCmd();
    // cd with no argument prints the current folder, which goes into the marker file.
    ASSERT_TRUE(processes.shellOpen(cmd, "/c cd > \"" + marker + "\"", "open", false));
    std::string written;
    for (int i = 0; i < 100 && written.empty(); ++i) {
        std::ifstream in(marker);
        std::getline(in, written);
        if (written.empty()) {
            Sleep(100);
        }
    }
    DeleteFileW(platform::win32::toWide(marker).c_str());
    // For example "C:\windows\system32" + "\cmd.exe" must end the path of cmd.exe, so the program
    // ran in its own folder.
    EXPECT_TRUE(winetest::endsWithNoCase(cmd, written + "\\cmd.exe")) << written;
}

// The desktop's shell, the shell window's process, opens a page; this elevated process never
// does. Wine's explorer sets no shell window, so under wine a page is not opened at all.
TEST(Win32Processes, OpenAsDesktopUserWithoutAShellWindowOpensNothing) {
    if (GetShellWindow() != nullptr) {
        GTEST_SKIP() << "this desktop has a shell window: the page would open in its browser";
    }
    Win32Processes processes;
    // With no shell window there is no desktop shell to hand the page to, and the call reports
    // kNotFound.
    EXPECT_EQ(processes.openAsDesktopUser("https://127.0.0.1:9/").code(), platform::err::kNotFound);
}

// Why the desktop's shell windows object cannot be asked for the desktop here (its server, the
// desktop's explorer, did not answer in time); empty when it can.
std::string desktopShellWindowsMissing() {
    // Keeps COM initialized for this function while the references below are alive.
    const platform::win32::ComScope com;
    platform::win32::ComRef<IShellWindows> windows;
    // CLSCTX_LOCAL_SERVER asks for the object from another process, the server the desktop's shell
    // provides.
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IShellWindows, windows.putVoid());
    if (FAILED(result)) {
        return "no shell windows object (HRESULT " + std::to_string(result) + ")";
    }
    // An empty VARIANT serves as both location arguments.
    VARIANT none;
    VariantInit(&none);
    long desktopWindow = 0;
    platform::win32::ComRef<IDispatch> desktop;
    result = windows->FindWindowSW(&none, &none, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                                   desktop.put());
    // Anything but S_OK counts as no desktop, S_FALSE included, since the dispatch is only set on
    // S_OK.
    if (result != S_OK) {
        return "the shell windows object names no desktop (HRESULT " + std::to_string(result) + ")";
    }
    return {};
}

// A shell window of another process than the desktop's shell dispatch (here the test's own,
// while wine's explorer serves the desktop): nothing is handed to that dispatch.
TEST(Win32Processes, OpenAsDesktopUserRefusesADispatchOfAnotherProcess) {
    if (GetShellWindow() != nullptr) {
        GTEST_SKIP() << "this desktop has a shell window already; the test cannot set its own";
    }
    // Message-only: a window wine makes without a display too.
    HWND own = CreateWindowExW(0, L"STATIC", L"shell", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr) << GetLastError();
    // Not declared by the SDK's headers; user32 exports it.
    using SetShellWindowFn = BOOL(WINAPI*)(HWND);
    const auto setShellWindow = reinterpret_cast<SetShellWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    // The test skips when the export is missing, when setting fails, or when the set window is not
    // the shell window afterwards.
    if (setShellWindow == nullptr || !setShellWindow(own) || GetShellWindow() != own) {
        DestroyWindow(own);
        GTEST_SKIP() << "this system does not let the test set the shell window";
    }
    // The test only goes on when the desktop's shell windows object can be reached and names a
    // desktop.
    const std::string missing = desktopShellWindowsMissing();
    if (!missing.empty()) {
        DestroyWindow(own);
        GTEST_SKIP() << missing;
    }
    Win32Processes processes;
    const platform::Status opened = processes.openAsDesktopUser("https://127.0.0.1:9/");
    DestroyWindow(own);
    // The shell window belongs to this process, not to the one serving the desktop's dispatch, so
    // nothing is opened and the result is kAccessDenied.
    EXPECT_EQ(opened.code(), platform::err::kAccessDenied);
}

}  // namespace
