// c0c\setupc.exe of the bridge package: the set-up tool of the virtual port pair's driver. The
// stand-in creates no devices; it records the pair's ports in the serial-port map, where a real
// driver's ports appear, and takes them out again.
//
//   setupc.exe add PORT PORT     list both ports (COM1 to COM256) in
//   HKLM\HARDWARE\DEVICEMAP\SERIALCOMM setupc.exe remove            remove what "add" listed
//
// Exit code 0 on success; otherwise a Windows error code, with the reason on standard error.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_registry.h"
#include "testbed/bridge/install_arguments.h"
#include "testbed/bridge/serial_port_map.h"
#include "testbed/win32/program_support.h"

namespace {

constexpr const char* kProgram = "setupc";

int run() {
    const std::vector<std::string> args = testbed::programArguments();
    platform::Win32Registry registry;
    if (args.size() == 3 && args[0] == "add") {
        const std::string first = bridge::normalComPortName(args[1]);
        const std::string second = bridge::normalComPortName(args[2]);
        if (first.empty() || second.empty() || first == second) {
            testbed::complain(kProgram, "a pair is two different port names COM1 to COM256");
            return ERROR_INVALID_PARAMETER;
        }
        if (auto listed = bridge::listPairPorts(registry, {first, second}); !listed) {
            testbed::complain(kProgram,
                              "cannot list " + first + " and " + second +
                                  " in the serial-port map: " + testbed::errorText(listed.code()));
            return static_cast<int>(listed.code());
        }
        return 0;
    }
    if (args.size() == 1 && args[0] == "remove") {
        if (auto removed = bridge::unlistPairPorts(registry); !removed) {
            testbed::complain(kProgram, "cannot update the serial-port map: " +
                                            testbed::errorText(removed.code()));
            return static_cast<int>(removed.code());
        }
        return 0;
    }
    testbed::complain(kProgram, "usage: setupc.exe add PORT PORT | setupc.exe remove");
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

int wmain() {
    try {
        return run();
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
