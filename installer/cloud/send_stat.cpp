#include "installer/cloud/send_stat.h"

#include <variant>

#include "installer/cloud/cloud_request.h"
#include "installer/logging/handled_exception.h"

void logStatisticsReport(TLogFile& log, const StatisticsReport& report) {
    log.writeLine("send stat to " + report.url);
    log.writeLine(report.body);
}

void logStatisticsReportLost(TLogFile& log, uint32_t step) noexcept {
    try {
        log.writeLine("send stat dropped: step " + std::to_string(step) + ": " +
                      handledExceptionText());
    } catch (...) {
    }
}

std::optional<std::string> postStatisticsReport(platform::HttpClient& http,
                                                const Settings& settings,
                                                const StatisticsReport& report) {
    const platform::HttpOutcome outcome =
        http.send(jsonPostText(settings, report.url, report.body));
    if (const auto* error = std::get_if<platform::HttpError>(&outcome)) {
        if (error->kind == platform::HttpErrorKind::Socket) {
            return "send to hub error: " + error->message;
        }
        return std::string("send to hub unknown error");
    }
    if (!isSuccessStatus(std::get<platform::HttpResponse>(outcome).status)) {
        return std::string("send to hub unknown error");
    }
    return std::nullopt;
}

void sendStat(const CloudContext& cloud, const StatisticsReport& report) {
    logStatisticsReport(cloud.log, report);
    if (auto failure = postStatisticsReport(cloud.http, cloud.settings, report)) {
        cloud.log.writeLine(*failure);
    }
}
