#pragma once

#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/context/task_sink.h"
#include "installer/context/workspace.h"
#include "installer/logging/log_file.h"
#include "installer/settings/settings.h"
#include "tests/fakes/fake_platform.h"

namespace testsupport {

// Records what an operation reports, one entry per call: "status TEXT", "progress N", "add N",
// "step N", "result N".
class RecordingSink : public TaskSink {
public:
    void SetStatus(const std::string& text) override { events.push_back("status " + text); }
    void SetProgress(int value) override {
        events.push_back("progress " + std::to_string(value));
        progress.push_back(value);
    }
    void AddProgress(int delta) override { events.push_back("add " + std::to_string(delta)); }
    void Step(StepCode code) override {
        events.push_back("step " + std::to_string(static_cast<uint32_t>(code)));
        steps.push_back(static_cast<uint32_t>(code));
    }
    void SetResult(ResultCode code) override {
        events.push_back("result " + std::to_string(static_cast<uint32_t>(code)));
        result = static_cast<uint32_t>(code);
    }

    bool hasStatus(const std::string& text) const {
        for (const auto& e : events) {
            if (e == "status " + text) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> events;
    std::vector<int> progress;
    std::vector<uint32_t> steps;
    uint32_t result = 0xFFFFFFFF;  // none reported
};

// What an operation context of a test is made of: settings (the compiled defaults unless the test
// changes them), the folders of a work folder "C:\work", the "-dev" switch, and a sink that
// records. The log is the test's own. Everything the contexts refer to lives here, so this must
// outlive them.
struct ContextParts {
    ContextParts() : workspace(workspaceAt("C:\\work")) {}

    static Workspace workspaceAt(const std::string& workFolder) {
        Workspace w;
        w.workFolder = workFolder;
        w.logPath = "C:\\Work\\Velmora Installer.log";
        w.setupFolder = platform::joinPath(workFolder, "Setup");
        w.picturesFolder = platform::joinPath(workFolder, "Pictures");
        return w;
    }

    OperationContext context(const platform::Platform& platform, TLogFile& log) {
        return OperationContext(platform, settings, workspace, devMode, log, sink);
    }

    Settings settings;
    Workspace workspace;
    bool devMode = false;
    RecordingSink sink;
};

}  // namespace testsupport
