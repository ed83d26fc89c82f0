// serbox.exe, the tool of older installations that came before the bridge. The stand-in knows
// one command:
//
//   serbox.exe -remove     stop and delete the old "ZentorCommander" service, when there is one
//
// Exit code 0 on success (also when there is no such service); otherwise a Windows error code,
// with the reason on standard error.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_services.h"
#include "testbed/bridge/service_setup.h"
#include "testbed/win32/program_support.h"

namespace {

constexpr const char* kProgram = "serbox";

int run() {
    const std::vector<std::string> args = testbed::programArguments();
    if (args.size() != 1 || args[0] != "-remove") {
        testbed::complain(kProgram, "usage: serbox.exe -remove");
        return ERROR_INVALID_PARAMETER;
    }
    platform::Win32Services services;
    platform::Win32Clock clock;
    auto removed =
        bridge::removeService(services, clock, "ZentorCommander", bridge::kServiceWaitMs);
    if (!removed) {
        testbed::complain(kProgram, "cannot remove the service ZentorCommander: " +
                                        testbed::errorText(removed.code()));
        return static_cast<int>(removed.code());
    }
    return 0;
}

}  // namespace

int wmain() {
    try {
        return run();
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
