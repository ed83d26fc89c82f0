/*
 * Polls the bridge's cash-side port until the device answers or the configured time runs out. Each
 * try rereads the port and the connection type and probes once; an answer reports success at once.
 * Otherwise it sleeps for the probe interval and tries again, and after the limit it logs the last
 * port and sets the bridge failure result.
 */
#include "installer/tasks/check_device_task.h"

#include "installer/device/bridge_settings.h"
#include "installer/device/port_probe.h"

void CheckDeviceTask::Run() {
    SetStatus("Перезапуск службы PortRelay");
    SetProgress(0);
    Step(StepCode::CheckAfterUpdateBegin);
    const platform::Platform& platform = Context().platform();
    platform::Clock& clock = platform.clock();
    const uint64_t start = clock.monotonicMs();
    const uint64_t limit = Context().settings().checkAnswerTimeoutMs;
    std::string port;
    for (;;) {
        // The bridge writes its settings as it comes up: they are read again for every try.
        port = readVirtualPortOut(platform);
        std::string type = readConnectionType(platform);
        // An empty connection type falls back to "COM", so a missing setting still gets probed.
        if (type.empty()) {
            type = "COM";
        }
        // An empty port skips the probe, but the try still counts against the time limit.
        if (!port.empty() && ProbePort(*device_, port, type)) {
            SetResult(ResultCode::Success);
            Step(StepCode::CheckSucceeded);
            return;
        }
        // Elapsed time is checked after the try, so at least one probe happens even with a zero
        // limit. For example, with a limit of 5000 and quick probes, tries run at about 0, 2000,
        // 4000 and 6000 ms, then the loop stops.
        if (clock.monotonicMs() - start >= limit) {
            break;
        }
        clock.sleepMs(kProbeIntervalMs);
    }
    // Integer division truncates, so a 2500 ms limit prints as 2.
    Log("Устройство не отвечает через порт PortRelay " + (port.empty() ? "(нет)" : port) + " за " +
        std::to_string(limit / 1000) + " с");
    SetResult(ResultCode::BridgeFailed);
}

void CheckDeviceTask::Done() {
    // device_ is empty after this hand-over.
    handlers_.checkFinished(std::move(device_));
}
