// The search task and its finished-handler; the exit code of a run that ends there.

#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using tasktest::TasksTest;

// Each test searches once through search(). The printer record is expected to stay null until
// finish() has let the task end; the assertion after startSearch checks this. Only after that do
// the tests read tasks().device().
class Search : public TasksTest {
protected:
    void search() {
        tasks().startSearch(&label, &bar);
        EXPECT_EQ(tasks().device(), nullptr) << "the task holds the printer record";
        finish();
    }
    tasktest::RecordingLabel label{events, dispatcher};
    tasktest::RecordingBar bar{events, dispatcher};
};

// A COM printer whose model answer is "5" ends the search with step 4 then step 5. The find timer
// goes on and then off, and the window lands on page 2.
TEST_F(Search, ComPrinterLeadsToTheConfigurationPageWithItsModelInTheStatistics) {
    emulator::PrinterConfig config;
    config.model = "5";
    config.version = {"565", "2", "17"};
    addPrinter("COM3", config);
    listPorts({{"\\Device\\Serial0", "COM3"}});

    search();

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 4", "step 5"}));
    EXPECT_EQ(events.starting("find timer"),
              (std::vector<std::string>{"find timer on", "find timer off"}));
    EXPECT_EQ(events.all().back(), "page 2");
    EXPECT_TRUE(events.has("text Проверка: COM3")) << "the search's status reached the page";
    // Step 5 goes out first; the model and version are in the record for every later message.
    EXPECT_EQ(statistics.records().back().modelName, "");
    EXPECT_EQ(run.statistics().modelName, "Остра Принт 80 Плюс Ф");
    EXPECT_EQ(run.statistics().firmwareVersion, "565.2.17");
    ASSERT_NE(tasks().device(), nullptr);
    EXPECT_TRUE(tasks().device()->found);
}

// A PPP printer gives no model, so the search reports step 7 instead of step 5. It still opens
// page 2, not an error.
TEST_F(Search, PrinterWithoutAModelIsReportedUnidentified) {
    emulator::PrinterConfig ppp;
    ppp.variant = emulator::Variant::Ppp;
    addPrinter("COM3", ppp);
    listPorts({{"\\Device\\Serial0", "COM3"}});

    search();

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 4", "step 7"}));
    EXPECT_EQ(run.statistics().modelName, "") << "nothing identified to record";
    EXPECT_EQ(events.all().back(), "page 2");
}

// No ports are listed, so the search reports step 8 and sets result 7. The exit code stays 0 until
// the Exit step folds result 7 into exit code 5.
TEST_F(Search, NothingFoundReportsStepEightThenResultSevenAndExitsWithFive) {
    listPorts({});
    run.reportStep(StepCode::Start);

    search();

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 0", "step 4", "step 8"}));
    EXPECT_EQ(events.all().back(), "error 7");
    EXPECT_EQ(run.resultCode(), 7u);
    EXPECT_EQ(run.exitCode(), 0) << "step 8 is reported before the result becomes 7";
    run.reportStep(StepCode::Exit);
    EXPECT_EQ(run.exitCode(), 5);
    EXPECT_EQ(statistics.records().back().exitCode, 5u);
}

// Holding COM3 open beforehand makes the search fail to open it. The port is kept in
// portsNotOpened, and the run ends as if nothing were found, with exit code 5.
TEST_F(Search, PortHeldByAnotherProgramReportsNotFoundAndExitsWithFive) {
    addPrinter("COM3");
    listPorts({{"\\Device\\Serial0", "COM3"}});
    auto holder = ports.open("\\\\.\\COM3");
    ASSERT_TRUE(holder);

    search();

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 4", "step 8"}));
    EXPECT_EQ(events.all().back(), "error 7");
    ASSERT_NE(tasks().device(), nullptr);
    EXPECT_EQ(heldPorts(tasks().device()->portsNotOpened), std::vector<ComPort>{ComPort(3)});
    run.reportStep(StepCode::Exit);
    EXPECT_EQ(run.exitCode(), 5);
}

// A clean sequence of steps folds nothing into the exit code. The last step recorded is the Exit
// step, code 41.
TEST(RunExitCode, CleanRunExitsWithZero) {
    tasktest::Events events;
    tasktest::RecordingStatistics statistics(events);
    RunState run(statistics);
    for (StepCode step :
         {StepCode::Start, StepCode::OsCheck, StepCode::OsCheckSucceeded, StepCode::SearchBegin,
          StepCode::SearchFoundCom, StepCode::CheckSucceeded, StepCode::Exit}) {
        run.reportStep(step);
    }
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.lastStep(), 41u);
}

// The start-up error given to RunState is folded in when step 0 is reported, giving 4. A later
// success result and further steps never clear it, because folding only adds bits. The first
// statistics record already carries 4.
TEST(RunExitCode, StartUpErrorIsFoldedByStepZeroAndKeptAfterLaterSuccess) {
    tasktest::Events events;
    tasktest::RecordingStatistics statistics(events);
    RunState run(statistics, platform::err::kAccessDenied);
    run.reportStep(StepCode::Start);
    EXPECT_EQ(run.exitCode(), 4);
    run.setResult(ResultCode::Success);  // the validation's launch
    run.reportStep(StepCode::OsCheckSucceeded);
    run.reportStep(StepCode::Exit);
    EXPECT_EQ(run.exitCode(), 4);
    EXPECT_EQ(statistics.records().front().exitCode, 4u);
}

}  // namespace
