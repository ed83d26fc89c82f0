#pragma once

#include <cstdint>

namespace bridge {

// Runs the "PortRelay" service in this process under the service control manager: the bridge's
// runtime "jre\bin\javaw.exe -jar PortRelay.jar" is started from the program's folder, and the
// service reports running while it runs. A stop control ends the runtime and waits for its end,
// so the ports it held are free once the service reports stopped. A runtime that ends by itself
// stops the service with the runtime's exit code as its service-specific code. Returns when the
// service has stopped: 0, or the error of StartServiceCtrlDispatcherW (1063 when not started by
// the service control manager).
uint32_t runBridgeService();

}  // namespace bridge
