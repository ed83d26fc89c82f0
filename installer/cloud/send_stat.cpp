/*
 * Logs and posts statistics reports and reports their failures. postStatisticsReport turns the
 * HTTP outcome into an optional failure, the log helpers write that failure out, and sendStat
 * chains these steps to send a report in the caller's thread.
 */
#include "installer/cloud/send_stat.h"

#include <variant>

#include "installer/cloud/cloud_request.h"
#include "installer/logging/handled_exception.h"

void logStatisticsReport(TLogFile& log, const StatisticsReport& report) {
    log.writeLine("send stat to " + report.url);
    log.writeLine(report.body);
}

void logStatisticsReportLost(TLogFile& log, uint32_t step) noexcept {
    // The function runs inside a catch block and is noexcept, so an exception from building or
    // writing the line is swallowed here.
    try {
        log.writeLine("send stat dropped: step " + std::to_string(step) + ": " +
                      handledExceptionText());
    } catch (...) {
    }
}

void logStatisticsFailure(TLogFile& log, const StatisticsFailure& failure) {
    log.writeLine(failure.line);
    if (!failure.reason.empty()) {
        log.writeLine("send to hub: " + failure.reason);
    }
}

std::optional<StatisticsFailure> postStatisticsReport(platform::HttpClient& http,
                                                      const Settings& settings,
                                                      const StatisticsReport& report) {
    static const std::string kUnknown = "send to hub unknown error";
    const platform::HttpOutcome outcome =
        http.send(jsonPostText(settings, report.url, report.body));
    if (const auto* error = std::get_if<platform::HttpError>(&outcome)) {
        // Only a socket error gets its own line carrying the message. Every other error kind
        // shares the generic line and keeps its message as the reason.
        if (error->kind == platform::HttpErrorKind::Socket) {
            return StatisticsFailure{"send to hub error: " + error->message, ""};
        }
        return StatisticsFailure{kUnknown, error->message};
    }
    // Only the status is looked at; the body of the reply plays no part in the outcome.
    const int status = std::get<platform::HttpResponse>(outcome).status;
    if (!isSuccessStatus(status)) {
        return StatisticsFailure{kUnknown, "status " + std::to_string(status)};
    }
    return std::nullopt;
}

void sendStat(const CloudContext& cloud, const StatisticsReport& report) {
    logStatisticsReport(cloud.log, report);
    if (auto failure = postStatisticsReport(cloud.http, cloud.settings, report)) {
        logStatisticsFailure(cloud.log, *failure);
    }
}
