// The environment every program of the installer starts with: the machine's, as the registry and
// the system's folders give it, never the user's.
#include "platform/system_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/fakes/fake_registry.h"
#include "tests/fakes/fake_system.h"

namespace {

using platform::joinPath;
using platform::RegRoot;

// ProgramFilesDir and CommonFilesDir under this key become the ProgramFiles and CommonProgramFiles
// entries; a relative ProgramFilesDir gives no entry at all.
constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// ProgramData here is expandable, and the expected ProgramData and ALLUSERSPROFILE entries show it
// expanded through SystemDrive to C:\ProgramData.
constexpr const char* kProfileList = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Each test and each table row builds a fresh Machine, so no arrangement carries over to the next;
// entry() rebuilds the environment on every call.
struct Machine {
    fakes::FakeRegistry registry;
    fakes::FakeSystem system;  // Windows in C:\Windows, its programs in C:\Windows\system32

    // Writes under the machine environment key. Only with expand set does the value become an
    // expandable string, and the rows below show that only such strings have their %NAME%
    // references replaced.
    void machineValue(const std::string& name, const std::string& text, bool expand) {
        platform::RegValue value = platform::makeStringValue(name, text);
        if (expand) {
            value.type = platform::RegType::ExpandString;
        }
        registry.setValue(RegRoot::LocalMachine, platform::kMachineEnvironmentKey, value);
    }

    // What a fresh 32-bit Windows 10 holds.
    void asInstalled() {
        // ComSpec, TEMP and TMP are stored as Windows stores them, but the expected entries do not
        // come from them: they are built from the fake system's folders.
        machineValue("ComSpec", "%SystemRoot%\\system32\\cmd.exe", true);
        machineValue("NUMBER_OF_PROCESSORS", "2", false);
        machineValue("OS", "Windows_NT", false);
        // The Path mixes %SystemRoot% and %SYSTEMROOT%, and both expand. The first three folders
        // repeat kSystemPath and drop out, so only the PowerShell folder follows it.
        machineValue("Path",
                     "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;"
                     "%SYSTEMROOT%\\System32\\WindowsPowerShell\\v1.0\\",
                     true);
        machineValue("PATHEXT", ".COM;.EXE;.BAT;.CMD", false);
        machineValue("PROCESSOR_ARCHITECTURE", "x86", false);
        machineValue("TEMP", "%SystemRoot%\\TEMP", true);
        machineValue("TMP", "%SystemRoot%\\TEMP", true);
        machineValue("USERNAME", "SYSTEM", false);
        machineValue("windir", "%SystemRoot%", true);
        registry.setString(RegRoot::LocalMachine, kCurrentVersion, "ProgramFilesDir",
                           "C:\\Program Files");
        registry.setString(RegRoot::LocalMachine, kCurrentVersion, "CommonFilesDir",
                           "C:\\Program Files\\Common Files");
        platform::RegValue programData =
            platform::makeStringValue("ProgramData", "%SystemDrive%\\ProgramData");
        programData.type = platform::RegType::ExpandString;
        registry.setValue(RegRoot::LocalMachine, kProfileList, programData);
    }

    // The entry of this variable ("NAME=value"), or "<none>".
    std::string entry(const std::string& name) {
        // Returns the first entry whose text starts with the name and '='. The match is
        // case-sensitive, so "PATH" and "Path" look up different entries.
        for (const std::string& e : platform::systemEnvironment(registry, system)) {
            if (e.rfind(name + "=", 0) == 0) {
                return e;
            }
        }
        return "<none>";
    }
};

// The system's own folders, first in every Path below.
const std::string kSystemPath =
    "C:\\Windows\\system32;C:\\Windows;" + joinPath("C:\\Windows\\system32", "Wbem");

// The expected list is sorted without regard to case and holds none of the CurrentUser values.
// SystemDrive and SystemRoot appear although the key never holds them; they come from the fake
// system's Windows folder.
TEST(SystemEnvironment, IsTheMachinesWithTheSystemFoldersFirstInPath) {
    Machine m;
    m.asInstalled();
    // The user's variables are no business of the machine's environment.
    m.registry.setString(RegRoot::CurrentUser, "Environment", "Path", "C:\\Users\\kassa\\bin");
    m.registry.setString(RegRoot::CurrentUser, "Environment", "VELMORA_PLANTED", "1");

    // TEMP and TMP are joined from the Windows folder rather than expanded from %SystemRoot%\TEMP,
    // which is why the expected spelling is Temp.
    const std::string temp = joinPath("C:\\Windows", "Temp");
    EXPECT_EQ(platform::systemEnvironment(m.registry, m.system),
              (std::vector<std::string>{
                  "ALLUSERSPROFILE=C:\\ProgramData",
                  "CommonProgramFiles=C:\\Program Files\\Common Files",
                  "ComSpec=" + joinPath("C:\\Windows\\system32", "cmd.exe"),
                  "NUMBER_OF_PROCESSORS=2",
                  "OS=Windows_NT",
                  "Path=" + kSystemPath + ";C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\",
                  "PATHEXT=.COM;.EXE;.BAT;.CMD",
                  "PROCESSOR_ARCHITECTURE=x86",
                  "ProgramData=C:\\ProgramData",
                  "ProgramFiles=C:\\Program Files",
                  "SystemDrive=C:",
                  "SystemRoot=C:\\Windows",
                  "TEMP=" + temp,
                  "TMP=" + temp,
                  "USERNAME=SYSTEM",
                  "windir=C:\\Windows",
              }));
}

// What the machine's key may hold that is not taken as it stands.
TEST(SystemEnvironment, WhatTheMachinesKeySaysIsReadAsWindowsReadsIt) {
    // Each row gives a name for failure messages, an arrangement applied to a Machine not set up
    // with asInstalled, the variable to look up, and its whole expected entry.
    struct Row {
        const char* name;
        std::function<void(Machine&)> arrange;
        const char* variable;
        std::string entry;
    };
    const Row rows[] = {
        {"folders of the machine's Path after the system's, relative, empty and repeated ones "
         "dropped",
         [](Machine& m) {
             // Trace: C:\Tools is kept. The empty entry, "." and "bin" are not absolute and are
             // dropped. Both %SystemRoot% folders are already in kSystemPath. "c:\tools\" repeats
             // C:\Tools despite its case and trailing backslash. The result is
             // kSystemPath;C:\Tools.
             m.machineValue("Path",
                            "C:\\Tools;;.;bin;%SystemRoot%\\system32\\;c:\\tools\\;%SystemRoot%",
                            true);
         },
         "Path", "Path=" + kSystemPath + ";C:\\Tools"},
        {"no machine Path", [](Machine&) {}, "Path", "Path=" + kSystemPath},
        {"Path spelled otherwise keeps its one entry",
         [](Machine& m) { m.machineValue("PATH", "D:\\Bin", false); }, "PATH",
         "PATH=" + kSystemPath + ";D:\\Bin"},
        {"TEMP elsewhere", [](Machine& m) { m.machineValue("TEMP", "C:\\Temp", false); }, "TEMP",
         "TEMP=" + joinPath("C:\\Windows", "Temp")},
        {"ComSpec elsewhere",
         [](Machine& m) { m.machineValue("ComSpec", "C:\\x\\cmd.exe", false); }, "ComSpec",
         "ComSpec=" + joinPath("C:\\Windows\\system32", "cmd.exe")},
        {"SystemRoot elsewhere", [](Machine& m) { m.machineValue("SystemRoot", "D:\\W", false); },
         "SystemRoot", "SystemRoot=C:\\Windows"},
        {"a name not defined stays as written",
         [](Machine& m) { m.machineValue("X", "%NOT_SET%\\a;100%;%windir%", true); }, "X",
         "X=%NOT_SET%\\a;100%;C:\\Windows"},
        {"a plain string is not expanded",
         [](Machine& m) { m.machineValue("X", "%windir%", false); }, "X", "X=%windir%"},
        {"an expanded value sees the plain ones, whatever their order",
         [](Machine& m) {
             // Y is written after X, yet X must still expand %Y%, so the order in which values
             // were stored does not matter.
             m.machineValue("X", "%Y%\\x", true);
             m.machineValue("Y", "D:\\y", false);
         },
         "X", "X=D:\\y\\x"},
        {"a value of another type is left out",
         [](Machine& m) {
             // A DWORD under the environment key gives no entry at all, rather than its number
             // turned into text.
             m.registry.setDword(RegRoot::LocalMachine, platform::kMachineEnvironmentKey, "X", 1);
         },
         "X", "<none>"},
        {"a folder the registry names as no absolute path is left out",
         [](Machine& m) {
             m.registry.setString(RegRoot::LocalMachine, kCurrentVersion, "ProgramFilesDir",
                                  "Program Files");
         },
         "ProgramFiles", "<none>"},
        {"no Windows folder: nothing names it", [](Machine& m) { m.system.setWindowsFolder(""); },
         "SystemRoot", "<none>"},
        {"no Windows folder: Path from the system folder",
         [](Machine& m) { m.system.setWindowsFolder(""); }, "Path",
         "Path=C:\\Windows\\system32;" + joinPath("C:\\Windows\\system32", "Wbem")},
        {"no system folder: no ComSpec of its own",
         [](Machine& m) { m.system.setSystemFolder(""); }, "ComSpec", "<none>"},
        {"the key cannot be read: the system's folders all the same",
         [](Machine& m) {
             m.machineValue("OS", "Windows_NT", false);
             // Opening the key fails with code 5 after OS was written, so no value from the key is
             // seen; Path still holds the system folders, built from the fake system alone.
             m.registry.refuseOpen(RegRoot::LocalMachine, platform::kMachineEnvironmentKey, 5);
         },
         "Path", "Path=" + kSystemPath},
    };
    for (const Row& row : rows) {
        Machine m;
        row.arrange(m);
        EXPECT_EQ(m.entry(row.variable), row.entry) << row.name;
    }
}

TEST(SystemEnvironment, OneEntryPerNameSortedAsCreateProcessAsks) {
    Machine m;
    m.asInstalled();
    // A plain WINDIR that points elsewhere, beside the expandable windir set by asInstalled, tests
    // how names that differ only in case are merged.
    m.machineValue("WINDIR", "D:\\other", false);
    // a_b and AB fix the order between an underscore and a letter.
    m.machineValue("a_b", "1", false);
    m.machineValue("AB", "2", false);
    const auto entries = platform::systemEnvironment(m.registry, m.system);
    std::vector<std::string> names;
    for (const std::string& e : entries) {
        names.push_back(e.substr(0, e.find('=')));
    }
    // Without regard to case, in code order: "_" comes after the letters.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](std::string a, std::string b) {
        // Upper-cases copies of both names byte by byte and compares them in code order. '_'
        // (0x5F) comes after 'Z' (0x5A), so A_B sorts after AB.
        for (auto* s : {&a, &b}) {
            for (char& c : *s) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return a < b;
    }));
    // Upper-cased, AB and A_B differ at their second byte: 'B' against '_', and 'B' is lower.
    EXPECT_LT(std::find(names.begin(), names.end(), "AB"),
              std::find(names.begin(), names.end(), "a_b"));
    // The entry built from the Windows folder, windir=C:\Windows, must be the one kept.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "windir=C:\\Windows"), 1);
    // Counting both spellings shows that WINDIR=D:\other left no second entry.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) {
                                return e.rfind("windir=", 0) == 0 || e.rfind("WINDIR=", 0) == 0;
                            }),
              1);
}

}  // namespace
