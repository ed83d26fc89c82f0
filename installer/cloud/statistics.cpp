/*
 * Builds one statistics report. The installation identifier and the hardware facts are read from
 * the registry and the system, then combined with the record, the step text and the local time
 * into an ordered JSON document. The document is serialized with jsonText and paired with the
 * hub's statistics address. Every leaf is a string, so numbers pass through signedText or
 * unsignedText first.
 */
#include "installer/cloud/statistics.h"

#include <cstdio>

#include "installer/cloud/cloud_request.h"
#include "installer/cloud/install_uuid.h"

namespace {

constexpr const char* kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const char* kProcessorValue = "ProcessorNameString";
constexpr const char* kStatisticsPath = "/velmora_updater/stats";
constexpr const char* kDocumentVersion = "100.1.670.0";
constexpr const char* kModel = "velmora_updater";

// Both helpers wrap std::to_string; they exist so that every number enters the document as a
// string.
std::string signedText(int64_t value) {
    return std::to_string(value);
}

std::string unsignedText(uint64_t value) {
    return std::to_string(value);
}

// Fields are zero-padded, so month 3 is written as 03. snprintf never writes past the 32-byte
// buffer.
std::string timestampText(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

}  // namespace

StatisticsHardware readStatisticsHardware(platform::Registry& registry, platform::System& system) {
    StatisticsHardware hardware;
    // This default stays when the key cannot be opened or the value is missing or not a string.
    hardware.processorName = "Unknown";
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kProcessorKey,
                                platform::RegAccess::Full, false);
    if (key) {
        auto value = (*key)->readValue(kProcessorValue);
        if (value && value->isString()) {
            hardware.processorName = value->text();
        }
    }
    hardware.totalPhysicalMemory = system.totalPhysicalMemory();
    return hardware;
}

Json statisticsDocument(const Statistics& statistics, const std::string& stepText,
                        const StatisticsHardware& hardware, const std::string& uuid,
                        const platform::LocalTime& now) {
    Json data = Json::object();
    data["hardware"] = Json{{"processorNameString", hardware.processorName},
                            {"memoryTotalPhys", unsignedText(hardware.totalPhysicalMemory)}};
    Json install = Json::object();
    // The codes travel as signed numbers, as the hub has always received them.
    install["exitCode"] = signedText(static_cast<int32_t>(statistics.exitCode));
    install["currentStep"] =
        Json{{"id", signedText(static_cast<int32_t>(statistics.stepCode))}, {"text", stepText}};
    install["version"] = kInstallerVersion;
    data["install"] = std::move(install);
    data["device"] =
        Json{{"modelName", statistics.modelName}, {"biosVersion", statistics.firmwareVersion}};
    data["os"] = Json{{"majorVersion", unsignedText(statistics.os.versionInfo.major)},
                      {"minorVersion", unsignedText(statistics.os.versionInfo.minor)},
                      {"buildNumber", unsignedText(statistics.os.versionInfo.build)},
                      {"architecture", signedText(statistics.os.architecture)},
                      {"name", statistics.os.name}};
    data["timestamp"] = timestampText(now);

    // ordered_json keeps the insertion order, so the statements below fix the top-level member
    // order.
    Json document = Json::object();
    document["uuid"] = uuid;
    document["data"] = std::move(data);
    document["version"] = kDocumentVersion;
    document["model"] = kModel;
    // All four model members carry the same constant.
    document["readable_model"] = kModel;
    document["kkt_model"] = kModel;
    document["kkt_readable_model"] = kModel;
    return document;
}

std::string statisticsUrl(const Settings& settings) {
    return serviceUrl(settings.hubBaseUrl, kStatisticsPath);
}

StatisticsReport makeStatisticsReport(const platform::Platform& platform, const Settings& settings,
                                      const Statistics& statistics, const std::string& stepText) {
    // Reads, and on first use creates, the installation identifier on every report. When it cannot
    // be obtained, uuid is the empty string.
    const std::string uuid = getInstallUuid(platform.registry(), platform.system());
    const StatisticsHardware hardware =
        readStatisticsHardware(platform.registry(), platform.system());
    StatisticsReport report;
    report.stepCode = statistics.stepCode;
    report.url = statisticsUrl(settings);
    // The clock is read while the report is built, so the timestamp marks when the step was
    // reached, not when the queue sends the report.
    report.body =
        jsonText(statisticsDocument(statistics, stepText, hardware, uuid, platform.clock().now()));
    return report;
}
