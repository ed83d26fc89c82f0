// The validation: the Windows name, the version check and the remote-access repair, with the
// registry's odd cases, and its finished-handler.

#include "installer/tasks/validate_task.h"

#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using tasktest::TasksTest;

// Registry paths under HKLM. The version key supplies EditionID and ReleaseId; the two service
// keys are where the repair writes SvcHostSplitDisable.
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kRasMan = "SYSTEM\\CurrentControlSet\\Services\\RasMan";
constexpr const char* kRemoteAccess = "SYSTEM\\CurrentControlSet\\Services\\RemoteAccess";
constexpr auto HKLM = platform::RegRoot::LocalMachine;

// Traced rows: 6.1 with release "2004" still gives "Windows 7 Professional x86", so the release
// shows only for 10.0, as "10.2004". Versions 6.4, 4.0 and 11.0 get no version word, so 11.0 with
// "Home" gives "Windows Home x64". An empty edition adds no word.
TEST(WindowsName, FromVersionEditionReleaseAndBitness) {
    const struct {
        uint32_t major, minor;
        const char* edition;
        const char* release;
        bool x64;
        const char* name;
    } rows[] = {
        {5, 0, "", "", false, "Windows 2000 x86"},
        {5, 1, "", "", false, "Windows XP x86"},
        {5, 2, "", "", true, "Windows XP x64"},
        {6, 0, "", "", false, "Windows Vista x86"},
        {6, 1, "Professional", "", false, "Windows 7 Professional x86"},
        {6, 1, "Professional", "2004", false, "Windows 7 Professional x86"},
        {6, 2, "", "", true, "Windows 8 x64"},
        {6, 3, "Core", "", true, "Windows 8.1 Core x64"},
        {6, 4, "", "", false, "Windows x86"},
        {10, 0, "Professional", "2004", true, "Windows 10.2004 Professional x64"},
        {10, 0, "", "", false, "Windows 10 x86"},
        {11, 0, "Home", "1", true, "Windows Home x64"},
        {4, 0, "", "", false, "Windows x86"},
    };
    // Only major and minor are set and the build keeps its default, so the name must not depend on
    // the build.
    for (const auto& row : rows) {
        platform::OsVersion version;
        version.major = row.major;
        version.minor = row.minor;
        EXPECT_EQ(windowsName(version, row.edition, row.release, row.x64), row.name);
    }
}

class Validation : public TasksTest {
protected:
    // Each test starts from 10.0.19045 with edition Professional and release 2004; tests overwrite
    // what they need.
    void SetUp() override {
        TasksTest::SetUp();
        test.system.setOsVersion(10, 0, 19045);
        test.registry.setString(HKLM, kVersionKey, "EditionID", "Professional");
        test.registry.setString(HKLM, kVersionKey, "ReleaseId", "2004");
    }

    // Pumps until the run is idle and the validate task exists and reports Finished, so the
    // assertions see the finished state.
    void validate() {
        tasks().startValidation();
        ASSERT_TRUE(dispatcher.pumpUntil([&] {
            return run.idle() && tasks().validateTask() && tasks().validateTask()->Finished();
        }));
    }

    // Reads the repair's value from one service key; the optional is empty when nothing is there.
    std::optional<platform::RegValue> split(const char* key) {
        return test.registry.value(HKLM, key, "SvcHostSplitDisable");
    }

    // Counts exact matches, because each rewritten key adds its own log line.
    size_t countLog(const std::string& line) const {
        const auto lines = logLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // Handlers for a task whose methods the test calls itself.
    struct NoHandlers : TaskHandlers {
        // Empty handlers let a test build a ValidateTask itself and call checkWindows or
        // repairRemoteAccess without any wizard reaction.
        void validationFinished() override {}
        void searchFinished(std::unique_ptr<Device>, const SearchOutcome&) override {}
        void installFinished(std::unique_ptr<Device>) override {}
        void checkFinished(std::unique_ptr<Device>) override {}
    } nothing;
};

TEST_F(Validation, ModernWindowsPassesAndItsRecordReachesTheStatistics) {
    // WOW64 on gives the x64 suffix and architecture 0 in the OS info.
    test.system.setWow64(true);
    validate();

    // On success: step 1, step 2, then the page's validation done, with no error page.
    EXPECT_EQ(events.all(), (std::vector<std::string>{"step 1", "step 2", "validation done"}));
    EXPECT_EQ(run.resultCode(), 0u);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Получение версии Windows:");
    EXPECT_EQ(lines[1], "Windows 10.2004 Professional x64");
    const osInfo_t& os = tasks().validateTask()->OsInfo();
    EXPECT_EQ(os.versionInfo.build, 19045u);
    EXPECT_EQ(os.architecture, 0);
    const auto sent = statistics.records();
    ASSERT_EQ(sent.size(), 2u);
    // Record 1 is sent before the system is examined, so only record 2 carries the name and
    // version.
    EXPECT_EQ(sent[0].os.name, "") << "step 1 goes out before the validation";
    EXPECT_EQ(sent[1].os.name, "Windows 10.2004 Professional x64");
    EXPECT_EQ(sent[1].os.versionInfo.major, 10u);
}

TEST_F(Validation, WindowsOlderThan2000FailsWithResultOneAndItsErrorPage) {
    test.system.setOsVersion(4, 0, 1381);
    // The RasMan key exists, so a repair that ran would have written to it; split() staying empty
    // shows that none ran.
    test.registry.createKey(HKLM, kRasMan);
    validate();

    // On failure the error page with code 1 comes before step 3, and validation done still
    // follows.
    EXPECT_EQ(events.all(),
              (std::vector<std::string>{"step 1", "error 1", "step 3", "validation done"}));
    EXPECT_EQ(run.resultCode(), 1u);
    EXPECT_FALSE(split(kRasMan)) << "no repair after a failed version check";
}

TEST_F(Validation, VersionKeyValuesOfAnotherTypeOrMissingReadAsEmpty) {
    // A DWORD EditionID and a binary ReleaseId are not strings, so both read as empty. Version
    // 10.0 with no edition, no release and no WOW64 then gives "Windows 10 x86".
    test.registry.setDword(HKLM, kVersionKey, "EditionID", 48);
    // Removing the key first means the next write recreates it holding only the mistyped values.
    test.registry.removeKey(HKLM, kVersionKey);
    test.registry.setDword(HKLM, kVersionKey, "EditionID", 48);
    test.registry.setValue(HKLM, kVersionKey,
                           platform::RegValue{"ReleaseId", platform::RegType::Binary, {'2', '0'}});
    validate();
    EXPECT_TRUE(logHas("Windows 10 x86"));
    EXPECT_EQ(run.resultCode(), 0u);

    // With the key gone, a task built with no handlers still names the system from version and
    // bitness alone.
    test.registry.removeKey(HKLM, kVersionKey);
    ValidateTask again(TaskHost{context(), dispatcher, run}, nothing);
    again.checkWindows();
    EXPECT_EQ(again.OsInfo().name, "Windows 10 x86") << "without the version key";
}

// The repair on the two service keys, one row per state of the value.
TEST_F(Validation, RepairWritesOneWhereTheValueIsMissingNotOneOrOfAnotherType) {
    struct Row {
        const char* name;
        std::optional<platform::RegValue> before;
        bool rewritten;
    };
    // Each row puts the same value in both keys. Only a DWORD 1 is left alone; a string "1" counts
    // as another type and is rewritten.
    const std::vector<Row> rows = {
        {"missing", std::nullopt, true},
        {"zero", platform::makeDwordValue("SvcHostSplitDisable", 0), true},
        {"two", platform::makeDwordValue("SvcHostSplitDisable", 2), true},
        {"a string 1", platform::makeStringValue("SvcHostSplitDisable", "1"), true},
        {"already 1", platform::makeDwordValue("SvcHostSplitDisable", 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* key : {kRasMan, kRemoteAccess}) {
            // Removing and recreating each key clears the previous row's value.
            test.registry.removeKey(HKLM, key);
            test.registry.createKey(HKLM, key);
            if (row.before) {
                test.registry.setValue(HKLM, key, *row.before);
            }
        }
        // Counts taken before the repair, so only this row's writes and log lines are compared.
        const auto writesBefore = test.registry.writes().size();
        const auto rewritesBefore =
            countLog("Перезапись RasMan") + countLog("Перезапись RemoteAccess");
        ValidateTask task(TaskHost{context(), dispatcher, run}, nothing);

        task.repairRemoteAccess();

        for (const char* key : {kRasMan, kRemoteAccess}) {
            const auto value = split(key);
            ASSERT_TRUE(value) << key;
            // A rewritten value becomes a DWORD; an untouched one keeps its earlier type.
            EXPECT_EQ(value->type, row.rewritten ? platform::RegType::Dword : row.before->type);
            EXPECT_EQ(value->dword(), 1u);
        }
        // A rewrite costs one write and one log line per key, so two of each; "already 1" costs
        // none.
        EXPECT_EQ(test.registry.writes().size() - writesBefore, row.rewritten ? 2u : 0u);
        EXPECT_EQ(
            countLog("Перезапись RasMan") + countLog("Перезапись RemoteAccess") - rewritesBefore,
            row.rewritten ? 2u : 0u);
        EXPECT_EQ(run.resultCode(), 0u);
    }
}

TEST_F(Validation, RepairSkipsKeysThatDoNotOpenAndFailsOnARefusedWrite) {
    // RasMan missing, RemoteAccess there but not writable: result 1, and RasMan was no reason to
    // stop.
    test.registry.createKey(HKLM, kRemoteAccess);
    // Every write under RemoteAccess now fails with access denied.
    test.registry.refuseWrites(HKLM, kRemoteAccess, platform::err::kAccessDenied);
    validate();
    EXPECT_EQ(run.resultCode(), 1u);
    // The rewrite was tried and logged for RemoteAccess; the missing RasMan got no log line.
    EXPECT_TRUE(logHas("Перезапись RemoteAccess"));
    EXPECT_FALSE(logHas("Перезапись RasMan"));
    // A failed repair produces the same event order as a failed version check.
    EXPECT_EQ(events.all(),
              (std::vector<std::string>{"step 1", "error 1", "step 3", "validation done"}));
}

TEST_F(Validation, WithoutAdministratorRightsBothKeysAreSkippedAndTheValidationPasses) {
    for (const char* key : {kRasMan, kRemoteAccess}) {
        test.registry.createKey(HKLM, key);
        // The keys exist, but opening them is refused with access denied, so the repair skips both
        // and the result stays 0.
        test.registry.refuseOpen(HKLM, key, platform::err::kAccessDenied, true);
    }
    validate();
    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_FALSE(split(kRasMan));
    EXPECT_EQ(events.all(), (std::vector<std::string>{"step 1", "step 2", "validation done"}));
}

}  // namespace
