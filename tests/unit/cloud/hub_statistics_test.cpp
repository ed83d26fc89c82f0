// The step hook's statistics when a report throws (memory exhausted): the report is dropped and
// logged, the step that reported goes on, and the reports after it reach the hub.

#include "installer/cloud/hub_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "installer/tasks/run_state.h"
#include "tests/fakes/fake_http.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"

namespace {

constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";

// The platform's clock for the reports: it cannot tell the local time while `failing` is set, as
// when the report's time stamp cannot be made. The log keeps a clock of its own.
class FailingClock : public platform::Clock {
public:
    explicit FailingClock(platform::Clock& inner) : inner_(inner) {}
    platform::LocalTime now() override {
        if (failing) {
            throw std::bad_alloc();
        }
        return inner_.now();
    }
    uint64_t monotonicMs() override { return inner_.monotonicMs(); }
    void sleepMs(uint32_t ms) override { inner_.sleepMs(ms); }

    bool failing = false;

private:
    platform::Clock& inner_;
};

// The current step's number in a report's document.
bool reportsStep(const platform::HttpRequest& request, StepCode step) {
    const std::string id =
        R"("currentStep":{"id":")" + std::to_string(static_cast<uint32_t>(step)) + "\"";
    return request.body.find(id) != std::string::npos;
}

TEST(HubStatisticsFaults, AReportThatThrowsIsDroppedAndLoggedAndTheRunGoesOn) {
    const struct {
        const char* name;
        bool whileBuilt;  // in the reporting thread; otherwise on the sender's thread
    } rows[] = {{"while the report is built", true}, {"while the report is sent", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fakes::FakePlatform test;
        test.files.addFolder("C:\\Work");
        TLogFile log{test.files, test.clock, test.text()};
        ASSERT_TRUE(log.open(kLogPath));
        FailingClock clock(test.clock);
        test.useClock(clock);
        fakes::FakeHttp hub;
        hub.setHandler([&](const platform::HttpRequest& request) {
            if (!row.whileBuilt && reportsStep(request, StepCode::OsCheckFailed)) {
                throw std::bad_alloc();
            }
            return fakes::FakeHttp::reply(200, "{}");
        });
        test.useHttp(hub);
        Settings settings;
        std::vector<platform::HttpRequest> sent;
        {
            HubStatistics statistics(test.platform(), settings, log);
            RunState run(statistics);
            run.reportStep(StepCode::OsCheck);
            run.setResult(ResultCode::WindowsUnsuitable);
            clock.failing = row.whileBuilt;
            EXPECT_NO_THROW(run.reportStep(StepCode::OsCheckFailed));
            clock.failing = false;
            run.reportStep(StepCode::Exit);

            EXPECT_EQ(run.lastStep(), static_cast<uint32_t>(StepCode::Exit));
            EXPECT_EQ(run.exitCode(), 6) << "the step's result still counts";
            const auto closed = statistics.close();
            EXPECT_TRUE(closed.dropped.empty());
            EXPECT_FALSE(closed.sending);
        }
        for (const auto& request : hub.requests()) {
            if (!reportsStep(request, StepCode::OsCheckFailed)) {
                sent.push_back(request);
            }
        }
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(reportsStep(sent[0], StepCode::OsCheck));
        EXPECT_TRUE(reportsStep(sent[1], StepCode::Exit));
        const auto lines = testsupport::logEntries(test.files, kLogPath);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             std::string("send stat dropped: step 3: std::bad_alloc")),
                  1);
    }
}

}  // namespace
