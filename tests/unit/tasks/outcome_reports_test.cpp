// unit: what a task reports for each ending of each operation, from the one table.
#include "installer/tasks/outcome_reports.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/test_context.h"

namespace {

// The log lives in C:\Work, which the fixture creates before opening it.
constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";

// One ending per row: the call that reports it, the events expected at the sink, the log lines the
// report writes and the value reportOutcome returns.
struct Row {
    const char* name;
    std::function<bool(const OperationContext&)> report;
    std::vector<std::string> events;  // to the sink, in order
    std::vector<std::string> logged;  // the log lines of the report itself
    bool ok;
};

const std::vector<std::string> kUpdated = {"status Устройство успешно обновлено!", "result 0",
                                           "step 33"};
// Shared by both flash failures that leave the device not updated; here the step comes first,
// whereas kUpdated ends with it.
const std::vector<std::string> kNotUpdated = {"step 47", "result 2",
                                              "status Устройство не было обновлено!"};
// The four agent failures report the same two events whatever their code.
const std::vector<std::string> kAgentFailed = {"step 54", "result 9"};

// Binds an ending of any operation and an optional code into an Outcome on ComPort(3); the lambda
// captures both by value, so each table row holds a self-contained call.
template <class End>
std::function<bool(const OperationContext&)> ending(End end, uint32_t code = 0) {
    return [=](const OperationContext& context) {
        return reportOutcome(context, Outcome<End>{end, code, ComPort(3)});
    };
}

std::function<bool(const OperationContext&)> searchEnding(SearchEnd end, uint32_t code = 0) {
    // SearchOutcome is filled field by field; any fields besides end, code and port keep their
    // defaults.
    return [=](const OperationContext& context) {
        SearchOutcome outcome;
        outcome.end = end;
        outcome.code = code;
        outcome.port = ComPort(3);
        return reportOutcome(context, outcome);
    };
}

// A failing ending's code does not show in its events: BridgeInstallFailed with 1460 yields result
// 4, twice, plus its one log line.
const Row kRows[] = {
    {"FlashOk", ending(FlashEnd::Ok), kUpdated, {}, true},
    {"FlashNotFlashed", ending(FlashEnd::NotFlashed), kNotUpdated, {}, false},
    {"FlashNotConfirmed", ending(FlashEnd::NotConfirmed), kNotUpdated, {}, false},
    {"FlashNoPrinter",
     ending(FlashEnd::NoPrinter),
     {"result 2", "status Не удалось найти устройство!"},
     {},
     false},
    {"BridgeInstallOk",
     ending(BridgeInstallEnd::Ok),
     {"status Настройка службы устройства", "progress 70", "step 14"},
     {},
     true},
    {"BridgeInstallFailed",
     ending(BridgeInstallEnd::Failed, 1460),
     {"status Ошибка при установке службы", "result 4", "result 4", "step 45"},
     {"installPortRelay false"},
     false},
    {"AgentUpdateOk",
     ending(AgentUpdateEnd::Ok),
     {"progress 90", "step 53", "status Устройство успешно обновлено!"},
     {},
     true},
    {"AgentNoServiceFolder", ending(AgentUpdateEnd::NoServiceFolder), kAgentFailed, {}, false},
    {"AgentPackageRefused", ending(AgentUpdateEnd::PackageRefused, 13), kAgentFailed, {}, false},
    {"AgentFolderNotProtected",
     ending(AgentUpdateEnd::FolderNotProtected, 5),
     kAgentFailed,
     {},
     false},
    {"AgentNotUnpacked", ending(AgentUpdateEnd::NotUnpacked, 5), kAgentFailed, {}, false},
    // The step of a found printer depends on its model: the search's handler reports it.
    {"SearchOk", searchEnding(SearchEnd::Ok), {}, {}, true},
    {"SearchNotFound", searchEnding(SearchEnd::NotFound), {"step 8", "result 7"}, {}, false},
    {"SearchPortHeld", searchEnding(SearchEnd::PortHeld, 5), {"step 8", "result 7"}, {}, false},
};

// A fresh fixture per row, so each report starts with an empty sink and a new log file.
class OutcomeReport : public ::testing::TestWithParam<Row> {
protected:
    OutcomeReport() {
        test.files.addFolder("C:\\Work");
        EXPECT_TRUE(log.open(kLogPath));
    }

    fakes::FakePlatform test;
    // Declared after test, so the files, clock and text it borrows exist before it is built.
    TLogFile log{test.files, test.clock, test.text()};
    testsupport::ContextParts parts;
};

TEST_P(OutcomeReport, ReportsTheEndingsRowInOrder) {
    const Row& row = GetParam();
    const OperationContext context = parts.context(test.platform(), log);

    EXPECT_EQ(row.report(context), row.ok);

    EXPECT_EQ(parts.sink.events, row.events);
    std::vector<std::string> logged = testsupport::logEntries(test.files, kLogPath);
    // Both lists are compared whole, so an extra, missing or reordered event or log line fails the
    // row.
    EXPECT_EQ(logged, row.logged);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, OutcomeReport, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Test names come from the row names, which gtest requires to be
                             // unique identifiers.
                             return std::string(info.param.name);
                         });

}  // namespace
