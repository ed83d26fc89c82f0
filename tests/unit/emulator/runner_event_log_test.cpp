/*
 * Tests the runner's JSON Lines record. RunnerEventLog::open ties a file to a clock. Each write
 * puts one object on its own line: first ms (the time since opening), then event, then the fields
 * in the order they were added. The test reads the file only after the log's scope has ended.
 */
#include "emulator/runner_event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/fakes/fake_clock.h"

namespace {

using emulator::RunnerEvent;
using emulator::RunnerEventLog;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RunnerEventLogTest, OneEscapedObjectALineWithTheTimeSinceOpening) {
    fakes::FakeClock clock;
    // The clock moves 5000 ms before open, so the expected ms values of 12 and 15 show time since
    // opening, not the clock's own reading.
    clock.advanceMs(5000);
    const std::string path =
        ::testing::TempDir() + "runner_event_log_" + std::to_string(::getpid()) + ".jsonl";
    {
        auto log = RunnerEventLog::open(path, clock);
        ASSERT_TRUE(log);
        clock.advanceMs(12);
        log->write(RunnerEvent("request")
                       .text("command", "40")
                       .list("fields", {"say \"hi\"\\", "a\x01\n", "\xD0\x96"}));
        clock.advanceMs(3);
        log->write(RunnerEvent("loader").text("what", "block").number("block", 7).list("e", {}));
    }
    EXPECT_EQ(readAll(path),
              "{\"ms\":12,\"event\":\"request\",\"command\":\"40\",\"fields\":"
              "[\"say \\\"hi\\\"\\\\\",\"a\\u0001\\n\",\"\xD0\x96\"]}\n"
              "{\"ms\":15,\"event\":\"loader\",\"what\":\"block\",\"block\":7,\"e\":[]}\n");
    std::remove(path.c_str());
}

TEST(RunnerEventLogTest, NoRecordWhereTheFileCannotBeMade) {
    fakes::FakeClock clock;
    // The folder does not exist, so open must give back something false rather than a log that
    // writes nowhere.
    EXPECT_FALSE(RunnerEventLog::open("/nonexistent-folder/x/printer.jsonl", clock));
}

}  // namespace
