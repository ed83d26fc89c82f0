#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "installer/cloud/statistics.h"
#include "installer/logging/log_file.h"
#include "installer/settings/settings.h"
#include "platform/clock.h"
#include "platform/http.h"

// Sends the statistics reports on a thread of its own, so a step report never waits for the hub.
// Reports go out one at a time in the order they were posted, each once, each with its two log
// lines and, when it fails, its failure line (sendStat), written together when it is sent. Nothing
// is retried. An exception while a report is sent (in practice std::bad_alloc) drops that report
// with the line "send stat dropped: step N: <what>" and the sender goes on with the next.
//
// At closing, close() gives what is still queued at most settings.statisticsDrainTimeoutMs,
// counted on the clock; the reports still waiting then are never sent, and each is logged as
// "send stat dropped at closing: step N". A report being sent at that moment is logged as
// "send stat still being sent at closing: step N" and left to its own time-outs without logging
// anything more; the destructor waits for it to end (the installer does not: see its WinMain).
//
// post() and close() may be called from any thread; the log, the HTTP client and the clock must
// outlive the sender.
class StatisticsQueue {
public:
    StatisticsQueue(platform::HttpClient& http, platform::Clock& clock, TLogFile& log,
                    const Settings& settings);
    // Closes (with the bound) when close() was not called, then waits for the thread.
    ~StatisticsQueue();
    StatisticsQueue(const StatisticsQueue&) = delete;
    StatisticsQueue& operator=(const StatisticsQueue&) = delete;

    // Queues a report and returns at once. After close() the report is logged as dropped.
    void post(StatisticsReport report);

    struct CloseOutcome {
        std::vector<uint32_t> dropped;  // steps of the reports never sent, in order
        bool sending = false;           // a report was still being sent at the bound
        uint32_t sendingStep = 0;       // its step
    };
    // Waits for the queue within the bound, then stops taking reports. A second call returns at
    // once with nothing dropped.
    CloseOutcome close();

private:
    // The sender's thread.
    void run();
    // Waits for the next report and sends it; false once closed with nothing left.
    bool sendNext();
    // In run's handler: the report being sent is dropped, and logged unless closing gave up on it.
    void reportLost() noexcept;

    platform::HttpClient& http_;
    platform::Clock& clock_;
    TLogFile& log_;
    const Settings settings_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<StatisticsReport> queue_;
    bool sending_ = false;
    uint32_t sendingStep_ = 0;
    bool closed_ = false;  // no more reports are taken, none more is logged
    std::thread thread_;
};
