#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/cloud/cloud_context.h"
#include "installer/cloud/statistics.h"

// The two log lines that announce a report: "send stat to <address>" and the document's text.
void logStatisticsReport(TLogFile& log, const StatisticsReport& report);

// Why a report did not reach the hub, as the log gives it: the failure line, then for an unknown
// error a second line "send to hub: <reason>" (the error status, or the exchange's message with
// its Windows error), so that a refused certificate is told apart from a server error.
struct StatisticsFailure {
    std::string line;
    std::string reason;  // empty when the line says it all
};
void logStatisticsFailure(TLogFile& log, const StatisticsFailure& failure);

// Inside a catch block only: the report of step `step` is dropped because of the exception being
// handled: "send stat dropped: step N: <what it says>". Never throws.
void logStatisticsReportLost(TLogFile& log, uint32_t step) noexcept;

// Posts a report to the hub with the JSON headers. Only what the exchange reports as a failure
// counts: none on a success status (the reply body is read and ignored), otherwise the failure:
// "send to hub error: <message>" when the connection failed (refused, reset, timed out, name not
// resolved), "send to hub unknown error" with its reason for anything else (an error status, TLS,
// a malformed address).
std::optional<StatisticsFailure> postStatisticsReport(platform::HttpClient& http,
                                                      const Settings& settings,
                                                      const StatisticsReport& report);

// One report sent where the caller stands: the two log lines, the POST, and a failure line when
// it failed. Never throws; the report is dropped on failure.
void sendStat(const CloudContext& cloud, const StatisticsReport& report);
