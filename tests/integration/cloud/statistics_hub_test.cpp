// Statistics reports through the sender and the POSIX HTTPS client to the stand-in hub.
#include <chrono>

#include "installer/cloud/send_stat.h"
#include "installer/cloud/statistics_queue.h"
#include "platform/posix/posix_clock.h"
#include "tests/integration/cloud/cloud_fixture.h"

namespace {

using standin::Route;

// Shares one Statistics across reports: fields set for one step stay in every later report.
class StatisticsHub : public cloudtest::CloudTest {
public:
    // Sets only the step code, then builds the report from the platform, the settings, the shared
    // statistics and the text.
    StatisticsReport reportOf(uint32_t step, const std::string& text) {
        statistics.stepCode = step;
        return makeStatisticsReport(test.platform(), settings, statistics, text);
    }
    Statistics statistics;
};

TEST_F(StatisticsHub, ARunsReportsArriveInStepOrderByteForByte) {
    // Six HTTPS round trips take real time, however loaded the machine: the close's bound is
    // counted on a real clock (a fake one would spend it in a few real milliseconds), and the
    // close returns as soon as the queue is empty.
    platform::PosixClock clock;
    // Far above what six round trips need, so the close ends by emptying the queue, not on its
    // bound.
    settings.statisticsDrainTimeoutMs = 30000;
    std::vector<StatisticsReport> sent;
    {
        StatisticsQueue sender(*http, clock, log, settings);
        for (const auto& [step, text] : std::vector<std::pair<uint32_t, std::string>>{
                 {0, "Начало работы."},
                 {1, "Проверка ОС."},
                 {2, "Проверка ОС, Успешно."},
                 {4, "Поиск устройства, Начало."},
                 {5, "Поиск устройства, Найдено COM устройство."},
                 {41, "Выход"}}) {
            // From step 5 on, the model and firmware are in each report, step 41 included.
            if (step == 5) {
                statistics.modelName = "Остра Принт 57 Ф";
                statistics.firmwareVersion = "565.1.0";
            }
            // Each report is kept so the hub's bodies can be compared byte for byte.
            sent.push_back(reportOf(step, text));
            sender.post(sent.back());
        }
        // An empty dropped list means every posted report was delivered before the close returned.
        EXPECT_TRUE(sender.close().dropped.empty());
    }
    const auto received = hub->requests(Route::Stats);
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].body, sent[i].body) << "report " << i;
        EXPECT_EQ(received[i].header("Content-Type"), "application/json");
        EXPECT_EQ(received[i].header("Accept"), "application/json");
        EXPECT_EQ(received[i].header("Content-Encoding"), "utf-8");
        EXPECT_EQ(received[i].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    }
    const auto lines = logLines();
    // One "send stat to" line per report; an error would add a line starting "send to hub", as in
    // the last test.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "send stat to " + statisticsUrl(settings)), 6);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("send to hub", 0) == 0; }),
              0);
}

TEST_F(StatisticsHub, AHubThatNeverAnswersCostsTheCloseItsBoundOnly) {
    platform::PosixClock clock;
    // The drain bound is well under the receive timeout, so the close must end on its 400 ms
    // bound; the check under 1000 ms would fail if it waited for the 1500 ms HTTP timeout.
    settings.statisticsDrainTimeoutMs = 400;
    settings.httpReceiveTimeoutMs = 1500;
    hub->setFault(Route::Stats, {standin::FaultKind::NeverAnswer, ""});
    StatisticsQueue sender(*http, clock, log, settings);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t step : {0, 1, 2, 41}) {
        sender.post(reportOf(step, "шаг"));
    }
    // Posting never waits on the hub: four posts take under 100 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    const auto outcome = sender.close();
    const auto closed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(closed, std::chrono::milliseconds(400));
    EXPECT_LT(closed, std::chrono::milliseconds(1000));
    // The first report is still in flight, so only steps 1, 2 and 41 are reported dropped.
    EXPECT_TRUE(outcome.sending);
    EXPECT_EQ(outcome.dropped, (std::vector<uint32_t>{1, 2, 41}));
    // Lets the held request finish so it does not outlive the test.
    hub->releaseHeld();
}

TEST_F(StatisticsHub, AnUnreachableHubLeavesTheSocketFailureLine) {
    hub->refuse();
    sendStat(cloud(), reportOf(34, "Кабинет, Информация."));
    const auto lines = logLines();
    // Three lines: the URL line, an unchecked middle line, and the socket error.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "send stat to " + statisticsUrl(settings));
    EXPECT_EQ(lines[2].rfind("send to hub error: ", 0), 0u) << lines[2];
}

}  // namespace
