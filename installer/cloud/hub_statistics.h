#pragma once

#include "installer/cloud/statistics_queue.h"
#include "installer/context/statistics_record.h"
#include "installer/settings/settings.h"
#include "platform/platform.h"

// The step hook's statistics: each step's report is built at once, in the reporting thread, and
// handed to the ordered queue that sends it to the hub on its own thread, so no page change and
// no task waits for the hub. close() at the end of the run gives what is still queued its bounded
// time.
//
// sendStat never throws into the step that reports: an exception while the report is built (in
// practice std::bad_alloc) drops that report with the line "send stat dropped: step N: <what>", so
// a failing report never breaks off the operation that reached the step.
class HubStatistics : public StatisticsSender {
public:
    HubStatistics(const platform::Platform& platform, const Settings& settings, TLogFile& log);
    void sendStat(const Statistics& record) override;
    StatisticsQueue::CloseOutcome close() { return queue_.close(); }

private:
    const platform::Platform& platform_;
    const Settings& settings_;
    TLogFile& log_;
    StatisticsQueue queue_;
};
