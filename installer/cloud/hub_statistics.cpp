/*
 * Connects the step hook to the statistics queue: each report is built in the reporting thread and
 * posted to the queue, which sends it on its own thread.
 */
#include "installer/cloud/hub_statistics.h"

#include "installer/cloud/send_stat.h"
#include "installer/context/step_code.h"

HubStatistics::HubStatistics(const platform::Platform& platform, const Settings& settings,
                             TLogFile& log)
    : platform_(platform),
      settings_(settings),
      log_(log),
      queue_(platform.http(), platform.clock(), log, settings) {}

void HubStatistics::sendStat(const Statistics& record) {
    try {
        queue_.post(makeStatisticsReport(platform_, settings_, record, stepText(record.stepCode)));
    } catch (...) {
        logStatisticsReportLost(log_, record.stepCode);
    }
}
