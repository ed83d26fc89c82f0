#pragma once

#include <cstdint>
#include <string>

#include "installer/cloud/json_text.h"
#include "installer/context/statistics_record.h"
#include "installer/settings/settings.h"
#include "platform/platform.h"

// Facts about the computer that every report repeats.
struct StatisticsHardware {
    std::string processorName;  // "Unknown" when it cannot be read
    uint64_t totalPhysicalMemory = 0;
};

// Reads the processor's name (HKLM "HARDWARE\DESCRIPTION\System\CentralProcessor\0",
// "ProcessorNameString", opened with full access without creating it) and the physical memory.
StatisticsHardware readStatisticsHardware(platform::Registry& registry, platform::System& system);

// The report document, members in the order the hub expects, every leaf a string:
// {"uuid", "data":{"hardware", "install":{"exitCode","currentStep":{"id","text"},"version"},
// "device", "os", "timestamp"}, "version", "model", "readable_model", "kkt_model",
// "kkt_readable_model"}.
Json statisticsDocument(const Statistics& statistics, const std::string& stepText,
                        const StatisticsHardware& hardware, const std::string& uuid,
                        const platform::LocalTime& now);

// One report ready to send: built in the reporting thread, sent later by the sender.
struct StatisticsReport {
    uint32_t stepCode = 0;
    std::string url;   // the full statistics address
    std::string body;  // the document's JSON text
};

// Builds the report of the record's current step: the installation identifier, the hardware and
// the local time are read now. stepText is the step table's text of statistics.stepCode.
StatisticsReport makeStatisticsReport(const platform::Platform& platform, const Settings& settings,
                                      const Statistics& statistics, const std::string& stepText);

// The statistics address: the hub's base URL with port and "/velmora_updater/stats".
std::string statisticsUrl(const Settings& settings);
