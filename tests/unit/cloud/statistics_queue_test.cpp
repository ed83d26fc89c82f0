/*
 * Checks how statistics reports reach the hub. sendStat posts one report through a CloudContext
 * and logs the URL line and then the body. postStatisticsReport returns a failure holding one of
 * two log lines and a reason. StatisticsQueue sends posted reports one at a time, in order, off
 * the caller's thread. Its close() or destructor waits on the fake clock for at most
 * statisticsDrainTimeoutMs. It then reports the step still in flight, and drops and logs the
 * queued ones plus any posted later.
 */
#include "installer/cloud/statistics_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "installer/cloud/send_stat.h"
#include "tests/fakes/fake_http.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"

namespace {

using platform::HttpErrorKind;

constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";

// The body names the step, so request bodies and log lines show which report each one was.
StatisticsReport reportOf(uint32_t step) {
    return {step, "https://hub.example:443/velmora_updater/stats",
            R"({"step":")" + std::to_string(step) + R"("})"};
}

class StatisticsSending : public ::testing::Test {
protected:
    StatisticsSending() {
        test.files.addFolder("C:\\Work");
        EXPECT_TRUE(log.open(kLogPath));
        // Distinct values, so the request checks show that each time-out is passed through and not
        // swapped.
        settings.httpConnectTimeoutMs = 1500;
        settings.httpReceiveTimeoutMs = 2500;
    }

    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }

    // The steps of the requests the hub got, in order.
    std::vector<std::string> bodiesSent() const {
        std::vector<std::string> bodies;
        for (const auto& r : http.requests()) {
            bodies.push_back(r.body);
        }
        return bodies;
    }

    fakes::FakePlatform test;
    fakes::FakeHttp http;
    TLogFile log{test.files, test.clock, test.text()};
    Settings settings;
    // Declared last: it holds references to http, settings and log, which members are built in
    // declaration order before it.
    CloudContext cloud{http, settings, log};
};

TEST_F(StatisticsSending, PostsWithTheJsonHeadersOurAgentAndTheTimeOuts) {
    sendStat(cloud, reportOf(34));
    ASSERT_EQ(http.requests().size(), 1u);
    const platform::HttpRequest r = http.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://hub.example:443/velmora_updater/stats");
    EXPECT_EQ(r.body, R"({"step":"34"})");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
        {"Accept", "application/json"},
        {"Content-Type", "application/json"},
        {"Content-Encoding", "utf-8"}};
    EXPECT_EQ(r.headers, headers);
    EXPECT_EQ(r.connectTimeoutMs, 1500u);
    EXPECT_EQ(r.receiveTimeoutMs, 2500u);
    // Success leaves exactly two log lines: the address, then the body as sent.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "send stat to https://hub.example:443/velmora_updater/stats",
                              R"({"step":"34"})"}));
}

// 200 and 201 count as success. A socket error gives "send to hub error:" plus its message and an
// empty reason. A non-2xx status (302 included), a TLS error or any other error gives the
// unknown-error line with the status or message as the reason.
TEST_F(StatisticsSending, EachFailureLeavesOneOfTheTwoFailureLinesAndItsReason) {
    const struct {
        const char* name;
        platform::HttpOutcome outcome;
        const char* line;  // none: the report went through
        const char* reason;
    } cases[] = {
        {"accepted", fakes::FakeHttp::reply(200, "ignored"), nullptr, ""},
        {"created", fakes::FakeHttp::reply(201, ""), nullptr, ""},
        {"refused", fakes::FakeHttp::failure(HttpErrorKind::Socket, "cannot connect"),
         "send to hub error: cannot connect", ""},
        {"error status", fakes::FakeHttp::reply(500, "{}"), "send to hub unknown error",
         "status 500"},
        {"redirect", fakes::FakeHttp::reply(302, ""), "send to hub unknown error", "status 302"},
        {"certificate", fakes::FakeHttp::failure(HttpErrorKind::Tls, "untrusted (12045)"),
         "send to hub unknown error", "untrusted (12045)"},
        {"bad address", fakes::FakeHttp::failure(HttpErrorKind::Other, "bad URL"),
         "send to hub unknown error", "bad URL"},
    };
    for (const auto& c : cases) {
        // The handler captures c by reference, so each iteration answers with that row's outcome.
        http.setHandler([&](const platform::HttpRequest&) { return c.outcome; });
        const auto failure = postStatisticsReport(http, settings, reportOf(1));
        if (c.line) {
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->line, c.line) << c.name;
            EXPECT_EQ(failure->reason, c.reason) << c.name;
        } else {
            EXPECT_FALSE(failure) << c.name;
        }
    }
}

TEST_F(StatisticsSending, ReportsReachTheHubInOrderEachOnceWithTheirLinesTogether) {
    int calls = 0;
    // Only the second request, step 1's, fails. It must not be retried, and the reports after it
    // still go out.
    http.setHandler([&](const platform::HttpRequest&) {
        return ++calls == 2 ? fakes::FakeHttp::failure(HttpErrorKind::Socket, "reset")
                            : fakes::FakeHttp::reply(200, "{}");
    });
    {
        StatisticsQueue sender(http, test.clock, log, settings);
        for (uint32_t step : {0, 1, 2, 4, 5, 41}) {
            sender.post(reportOf(step));
        }
        const auto outcome = sender.close();
        EXPECT_TRUE(outcome.dropped.empty());
        EXPECT_FALSE(outcome.sending);
    }
    EXPECT_EQ(bodiesSent(),
              (std::vector<std::string>{R"({"step":"0"})", R"({"step":"1"})", R"({"step":"2"})",
                                        R"({"step":"4"})", R"({"step":"5"})", R"({"step":"41"})"}));
    const auto lines = logLines();
    const std::string url = "send stat to https://hub.example:443/velmora_updater/stats";
    // Each report's address and body lines are adjacent, and step 1's failure line follows its
    // body before step 2 starts.
    EXPECT_EQ(lines, (std::vector<std::string>{url, R"({"step":"0"})", url, R"({"step":"1"})",
                                               "send to hub error: reset", url, R"({"step":"2"})",
                                               url, R"({"step":"4"})", url, R"({"step":"5"})", url,
                                               R"({"step":"41"})"}));
}

TEST_F(StatisticsSending, AHubThatNeverAnswersStallsNoStepAndBoundsTheClose) {
    // Requests now block in the fake hub until release(), so no report can finish.
    http.hold();
    settings.statisticsDrainTimeoutMs = 10000;
    StatisticsQueue sender(http, test.clock, log, settings);
    const uint64_t start = test.clock.monotonicMs();
    const auto realStart = std::chrono::steady_clock::now();
    for (uint32_t step : {0, 1, 2, 4, 8, 41}) {
        sender.post(reportOf(step));
        // The fake clock does not move while posting, so post returns without waiting for the
        // blocked send.
        EXPECT_EQ(test.clock.monotonicMs(), start);  // the step went on at once
    }
    // Waits until the sender thread is inside step 0's request, so step 0 counts as in flight
    // rather than dropped.
    while (http.held() == 0) {
        std::this_thread::yield();
    }
    const auto outcome = sender.close();
    // close() waits exactly the drain bound on the fake clock. The real-time limit shows it does
    // not sleep for real.
    EXPECT_EQ(test.clock.monotonicMs() - start, 10000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(3));
    EXPECT_TRUE(outcome.sending);
    EXPECT_EQ(outcome.sendingStep, 0u);
    // Every queued report behind the blocked one is dropped, listed in posting order.
    EXPECT_EQ(outcome.dropped, (std::vector<uint32_t>{1, 2, 4, 8, 41}));

    // Posted after close, so it is never sent. It appears among the dropped-at-closing lines
    // below.
    sender.post(reportOf(50));
    http.release();
    // Releasing ends only step 0's request; no later report was sent after close.
    EXPECT_EQ(http.requests().size(), 1u);
    const auto lines = logLines();
    // Only step 0 was ever started, so only one address line was logged.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("send stat to https://hub.example:443/velmora_updater/stats")),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("send stat still being sent at closing: step 0")),
              1);
    for (uint32_t step : {1, 2, 4, 8, 41, 50}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "send stat dropped at closing: step " + std::to_string(step)),
                  1)
            << step;
    }
}

TEST_F(StatisticsSending, TheDestructorClosesWithTheBoundToo) {
    http.hold();
    settings.statisticsDrainTimeoutMs = 3000;
    // The report in flight ends by its own time-out once the close has given up on it.
    std::thread timeOut([&] {
        // The fake clock reaches 3000 only while the destructor waits for the drain bound, so the
        // release cannot come before that wait.
        while (test.clock.monotonicMs() < 3000) {
            std::this_thread::yield();
        }
        http.release();
    });
    {
        StatisticsQueue sender(http, test.clock, log, settings);
        sender.post(reportOf(0));
        sender.post(reportOf(41));
        // Step 0 must be in flight before the destructor runs; otherwise it could be dropped too.
        while (http.held() == 0) {
            std::this_thread::yield();
        }
    }
    // Joined only after the destructor has returned, so the hold cannot end before the bound
    // expires.
    timeOut.join();
    EXPECT_EQ(http.requests().size(), 1u);
    const auto lines = logLines();
    // The destructor logs a drop for the report that was still queued.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "send stat dropped at closing: step 41"),
              lines.end());
}

}  // namespace
