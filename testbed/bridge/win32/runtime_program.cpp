// jre\bin\javaw.exe of the bridge package: the bridge's process, started by the PortRelay
// service as
//
//   javaw.exe -jar FOLDER\PortRelay.jar
//
// It runs the bridge on the settings file "PortRelay.ini" beside the jar and writes its log to
// "PortRelay.log" there. It runs until it is ended, or ends at once with ERROR_INVALID_DATA when
// the settings cannot be used and ERROR_INVALID_PARAMETER without "-jar".
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_serial.h"
#include "testbed/bridge/bridge_runtime.h"
#include "testbed/bridge/win32/network_address.h"
#include "testbed/win32/program_support.h"

namespace {

// The folder of the jar named after "-jar"; empty when there is none.
std::string jarFolder(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-jar") {
            const size_t slash = args[i + 1].find_last_of('\\');
            return slash == std::string::npos ? std::string(".") : args[i + 1].substr(0, slash);
        }
    }
    return {};
}

std::string stamp(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

int run() {
    const std::string folder = jarFolder(testbed::programArguments());
    if (folder.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    platform::Win32Files files;
    platform::Win32Clock clock;
    platform::Win32Registry registry;
    platform::Win32SerialPorts serialPorts;
    auto logFile = files.openForAppend(platform::joinPath(folder, "PortRelay.log"));
    std::unique_ptr<platform::AppendFile> log = logFile ? std::move(*logFile) : nullptr;
    bridge::RuntimeContext context{serialPorts,
                                   files,
                                   registry,
                                   clock,
                                   bridge::localNetworkAddress(),
                                   [&](const std::string& line) {
                                       if (log) {
                                           (void)log->write(stamp(clock.now()) + line + "\r\n");
                                       }
                                   }};
    bridge::BridgeRuntime runtime(std::move(context), folder);
    auto ended = runtime.run([] { return true; });
    return ended ? 0 : static_cast<int>(ended.code());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        return run();
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
