#include "installer/cloud/statistics_queue.h"

#include <algorithm>
#include <chrono>

#include "installer/cloud/send_stat.h"

namespace {

// The close waits on the clock in these steps, looking at the queue between them. The short real
// wait gives the sending thread its turn when the clock is a test's, which sleeps in no time.
constexpr uint32_t kCloseStepMs = 100;
constexpr auto kRealWait = std::chrono::milliseconds(2);

}  // namespace

StatisticsQueue::StatisticsQueue(platform::HttpClient& http, platform::Clock& clock, TLogFile& log,
                                 const Settings& settings)
    : http_(http), clock_(clock), log_(log), settings_(settings) {
    thread_ = std::thread([this] { run(); });
}

StatisticsQueue::~StatisticsQueue() {
    close();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void StatisticsQueue::post(StatisticsReport report) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            queue_.push_back(std::move(report));
            changed_.notify_all();
            return;
        }
    }
    log_.writeLine("send stat dropped at closing: step " + std::to_string(report.stepCode));
}

StatisticsQueue::CloseOutcome StatisticsQueue::close() {
    CloseOutcome outcome;
    std::unique_lock lock(mutex_);
    if (closed_) {
        return outcome;
    }
    const uint64_t deadline = clock_.monotonicMs() + settings_.statisticsDrainTimeoutMs;
    while ((!queue_.empty() || sending_) && clock_.monotonicMs() < deadline) {
        if (changed_.wait_for(lock, kRealWait, [&] { return queue_.empty() && !sending_; })) {
            break;
        }
        lock.unlock();
        const uint64_t now = clock_.monotonicMs();
        if (now < deadline) {
            clock_.sleepMs(static_cast<uint32_t>(std::min<uint64_t>(kCloseStepMs, deadline - now)));
        }
        lock.lock();
    }
    closed_ = true;
    outcome.sending = sending_;
    outcome.sendingStep = sendingStep_;
    for (const auto& report : queue_) {
        outcome.dropped.push_back(report.stepCode);
    }
    queue_.clear();
    changed_.notify_all();
    lock.unlock();
    if (outcome.sending) {
        log_.writeLine("send stat still being sent at closing: step " +
                       std::to_string(outcome.sendingStep));
    }
    for (uint32_t step : outcome.dropped) {
        log_.writeLine("send stat dropped at closing: step " + std::to_string(step));
    }
    return outcome;
}

void StatisticsQueue::run() {
    // Nothing may escape the thread: an exception would end the program. One that escapes a
    // report's sending drops that report; the queue goes on with the next.
    for (;;) {
        try {
            if (!sendNext()) {
                return;
            }
        } catch (...) {
            reportLost();
        }
    }
}

bool StatisticsQueue::sendNext() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) {
        return false;  // closed
    }
    StatisticsReport report = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    sendingStep_ = report.stepCode;
    logStatisticsReport(log_, report);
    lock.unlock();
    const auto failure = postStatisticsReport(http_, settings_, report);
    lock.lock();
    sending_ = false;
    // After close() gave up on it, the report ends quietly: the log is closing.
    if (failure && !closed_) {
        logStatisticsFailure(log_, *failure);
    }
    changed_.notify_all();
    return true;
}

void StatisticsQueue::reportLost() noexcept {
    std::lock_guard lock(mutex_);
    sending_ = false;
    // After close() gave up on it, the report ends quietly, as in sendNext.
    if (!closed_) {
        logStatisticsReportLost(log_, sendingStep_);
    }
    changed_.notify_all();
}
