// The validation against wine's real registry and its real version call.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "installer/tasks/queue_dispatcher.h"
#include "installer/tasks/validate_task.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/test_context.h"

namespace {

// The two service keys the repair test creates under HKLM, giving each a SvcHostSplitDisable value
// before calling repairRemoteAccess.
constexpr const wchar_t* kRasMan = L"SYSTEM\\CurrentControlSet\\Services\\RasMan";
constexpr const wchar_t* kRemoteAccess = L"SYSTEM\\CurrentControlSet\\Services\\RemoteAccess";

// RunState needs a StatisticsSender; this one drops every stat, so the tests read what was
// gathered through run.statistics() instead.
class NoStatistics : public StatisticsSender {
public:
    void sendStat(const Statistics&) override {}
};

// The tests call the task's steps directly and check its state afterwards, so each completion
// callback does nothing.
struct NoHandlers : TaskHandlers {
    void validationFinished() override {}
    void searchFinished(std::unique_ptr<Device>, const SearchOutcome&) override {}
    void installFinished(std::unique_ptr<Device>) override {}
    void checkFinished(std::unique_ptr<Device>) override {}
};

// A string value of HKLM as the test reads it itself; empty when missing or not a string.
std::string readString(const wchar_t* key, const wchar_t* name) {
    // 256 wide characters is 512 bytes; a longer value makes RegGetValueW fail, and like a missing
    // or non-string value it yields an empty string.
    wchar_t data[256] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return platform::win32::fromWide(data);
}

// Members are built in declaration order, and each uses those above it: log needs native, run
// needs statistics, and task needs parts, native, log, dispatcher, run and handlers, so task must
// stay last.
class ValidationWineTest : public ::testing::Test {
protected:
    platform::NativePlatform native;
    TLogFile log{native.platform().files(), native.platform().clock(), native.platform().text()};
    testsupport::ContextParts parts;
    NoStatistics statistics;
    RunState run{statistics};
    QueueDispatcher dispatcher;
    NoHandlers handlers;
    ValidateTask task{TaskHost{parts.context(native.platform(), log), dispatcher, run}, handlers};
};

TEST_F(ValidationWineTest, NamesWinesWindowsFromItsVersionAndRegistry) {
    // Fills the task's OsInfo and the run's statistics; the rest of the test compares them with
    // what wine itself reports.
    task.checkWindows();

    const osInfo_t& os = task.OsInfo();
    OSVERSIONINFOW reported = {};
    reported.dwOSVersionInfoSize = sizeof reported;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&reported));
#pragma GCC diagnostic pop
    EXPECT_EQ(os.versionInfo.major, reported.dwMajorVersion);
    EXPECT_EQ(os.versionInfo.minor, reported.dwMinorVersion);
    EXPECT_EQ(run.resultCode(), 0u);
    // rfind with position 0 can only match at the start, so a result of 0 means the name starts
    // with "Windows".
    EXPECT_EQ(os.name.rfind("Windows", 0), 0u) << os.name;
    // The name ends with the computer's kind of Windows, whichever build runs on it: a 64-bit
    // prefix is a 64-bit Windows, a 32-bit prefix a 32-bit one.
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    const bool windows64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                           native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
    // The last four characters must be " x64" when the native architecture is AMD64 or ARM64 and "
    // x86" otherwise, whatever the build of the test itself.
    EXPECT_EQ(os.name.substr(os.name.size() - 4), windows64 ? " x64" : " x86") << os.name;
    const std::wstring versionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::string edition = readString(versionKey.c_str(), L"EditionID");
    EXPECT_EQ(os.edition, edition);
    // When the registry has no EditionID the task's edition must be empty too, and the name is not
    // checked for it.
    if (!edition.empty()) {
        EXPECT_NE(os.name.find(" " + edition + " "), std::string::npos) << os.name;
    }
    if (reported.dwMajorVersion == 10) {
        EXPECT_EQ(os.name.rfind("Windows 10", 0), 0u) << os.name;
    }
    // checkWindows also records the name in the run's statistics, which must match the task's own.
    EXPECT_EQ(run.statistics().os.name, os.name);
}

TEST_F(ValidationWineTest, RepairRewritesAStringValueAndLeavesACorrectOne) {
    HKEY rasMan = nullptr;
    HKEY remoteAccess = nullptr;
    // RegCreateKeyExW opens the key when it already exists, so the test also runs on a prefix that
    // has these services.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRasMan, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &rasMan, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRemoteAccess, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &remoteAccess, nullptr),
              ERROR_SUCCESS);
    // sizeof text counts the terminator: two wide characters, 4 bytes, which is the size a REG_SZ
    // value stores.
    const wchar_t text[] = L"1";
    ASSERT_EQ(RegSetValueExW(rasMan, L"SvcHostSplitDisable", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(remoteAccess, L"SvcHostSplitDisable", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&one), sizeof one),
              ERROR_SUCCESS);

    // Afterwards both values must be REG_DWORD 1: the REG_SZ one rewritten, the REG_DWORD one left
    // as it was.
    task.repairRemoteAccess();

    // Reads back through the handles opened before the repair, so the check sees the same keys the
    // task changed.
    for (HKEY key : {rasMan, remoteAccess}) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        ASSERT_EQ(RegQueryValueExW(key, L"SvcHostSplitDisable", nullptr, &type,
                                   reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(value, 1u);
    }
    // A repair that succeeds leaves the run's result code at 0.
    EXPECT_EQ(run.resultCode(), 0u);
    RegCloseKey(rasMan);
    RegCloseKey(remoteAccess);
}

}  // namespace
