#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/cloud/cloud_context.h"
#include "installer/cloud/statistics.h"

// The two log lines that announce a report: "send stat to <address>" and the document's text.
void logStatisticsReport(TLogFile& log, const StatisticsReport& report);

// Inside a catch block only: the report of step `step` is dropped because of the exception being
// handled: "send stat dropped: step N: <what it says>". Never throws.
void logStatisticsReportLost(TLogFile& log, uint32_t step) noexcept;

// Posts a report to the hub with the JSON headers. Only what the exchange reports as a failure
// counts: none on a success status (the reply body is read and ignored), otherwise the failure
// line for the log: "send to hub error: <message>" when the connection failed (refused, reset,
// timed out, name not resolved), "send to hub unknown error" for anything else (an error status,
// TLS, a malformed address).
std::optional<std::string> postStatisticsReport(platform::HttpClient& http,
                                                const Settings& settings,
                                                const StatisticsReport& report);

// One report sent where the caller stands: the two log lines, the POST, and a failure line when
// it failed. Never throws; the report is dropped on failure.
void sendStat(const CloudContext& cloud, const StatisticsReport& report);
