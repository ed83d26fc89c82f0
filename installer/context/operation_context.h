#pragma once

#include <string>

#include "installer/context/task_sink.h"
#include "installer/context/workspace.h"
#include "installer/logging/log_file.h"
#include "installer/settings/settings.h"
#include "platform/platform.h"

// Everything an operation of the installer works with, handed to it as one object: the platform,
// the settings read once from the environment at start-up, the run's folders, the "-dev" switch,
// the one log and the sink its reports go to. Start-up builds it once, with the window's sink; a
// task hands its operations a copy with itself as the sink (withSink). Nothing takes settings from
// anywhere else, so an override given in the environment reaches every operation.
//
// A copy holds references only: everything it names must outlive it (start-up owns them for the
// whole run). Safe to copy and to read from any thread; what the referenced objects allow from
// several threads is theirs to say (the log serialises its writes).
class OperationContext {
public:
    OperationContext(const platform::Platform& platform, const Settings& settings,
                     const Workspace& workspace, bool devMode, TLogFile& log, TaskSink& sink)
        : platform_(&platform),
          settings_(&settings),
          workspace_(&workspace),
          devMode_(devMode),
          log_(&log),
          sink_(&sink) {}

    const platform::Platform& platform() const { return *platform_; }
    const Settings& settings() const { return *settings_; }
    const Workspace& workspace() const { return *workspace_; }
    // "-dev": firmware, bridge and agent are always installed, scripts show their consoles.
    bool devMode() const { return devMode_; }
    TLogFile& log() const { return *log_; }
    TaskSink& sink() const { return *sink_; }

    // The same run, reporting to another sink.
    OperationContext withSink(TaskSink& sink) const {
        OperationContext copy = *this;
        copy.sink_ = &sink;
        return copy;
    }

    // One log entry.
    void Log(const std::string& text) const { log_->writeLine(text); }

private:
    const platform::Platform* platform_;
    const Settings* settings_;
    const Workspace* workspace_;
    bool devMode_;
    TLogFile* log_;
    TaskSink* sink_;
};
