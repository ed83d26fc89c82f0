#pragma once

#include <cstdint>
#include <string>

#include "installer/logging/log_file.h"
#include "installer/settings/settings.h"
#include "installer/tasks/task_sink.h"
#include "platform/platform.h"

// What the firmware update uses of the task it runs on: the platform, the task's status,
// progress, step and result reports, the log for the error lines, and the loader settings.
struct FirmwareTask {
    const platform::Platform& platform;
    TaskSink& sink;
    TLogFile* log;  // may be null: error lines are then dropped
    // The RESTART bytes: 00 and five printable ASCII characters.
    std::string restart;
    // How many times one attempt starts the transfer again after a NAK.
    uint32_t nakRestarts;

    FirmwareTask(const platform::Platform& p, TaskSink& s, TLogFile* l,
                 const Settings& settings = Settings())
        : platform(p),
          sink(s),
          log(l),
          restart(settings.loaderRestart),
          nakRestarts(settings.loaderNakRestarts) {}

    // One log line (the task's status texts log themselves).
    void Log(const std::string& text) const {
        if (log) {
            log->writeLine(text);
        }
    }
};
