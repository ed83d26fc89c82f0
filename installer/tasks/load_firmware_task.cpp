#include "installer/tasks/load_firmware_task.h"

#include "installer/device/bridge_settings.h"
#include "installer/firmware/com_update.h"
#include "installer/firmware/loader_probe.h"
#include "installer/firmware/loader_restore.h"
#include "installer/services/bridge_loader.h"
#include "installer/services/port_relay_manager.h"
#include "installer/services/printer_search.h"
#include "installer/tasks/outcome_reports.h"

void LoadFirmwareTask::Run() {
    SetStatus("Подготовка устройства к обновлению...");
    SetResult(ResultCode::Success);
    const bool bridgeStopped = prepare();
    bool bridgeInstalled = false;
    const bool firmwareDone = firmwareStage();
    if (firmwareDone && bridgeStage(bridgeInstalled)) {
        agentStage();
    }
    if (bridgeStopped && !bridgeInstalled) {
        startStoppedBridge(firmwareDone);
    }
}

bool LoadFirmwareTask::prepare() {
    if (device_->found || !device_->waitingLoader) {
        return searchPrinterForUpdate(Context(), *device_).bridgeStopped;
    }
    // The search found the printer waiting in its loader: it is restored there, without a second
    // search of every port. The bridge is still stopped, as the search before an update does.
    const WaitingLoader& loader = *device_->waitingLoader;
    Log("Loader found by the search: " + loader.port.name() + ", device type " +
        deviceTypeText(loader.deviceType));
    PortRelayManager bridge(Context());
    static_cast<void>(stopBridgeForUpdate(Context(), bridge, *device_));
    device_->viaBridge = true;
    // An installed bridge that is not running now was stopped for this printer: by this run's
    // search, or by an earlier run whose update failed with the printer in its loader. Either way
    // it runs again once the printer does.
    return bridge.installed;
}

bool LoadFirmwareTask::firmwareStage() {
    if (device_->FirmwareIsCurrent()) {
        return true;  // even when the search found nothing: the bridge is checked all the same
    }
    if (!device_->found) {
        // No printer answered: one whose update was cut off waits in its loader, heard by a search
        // or found by the loader probe.
        if (device_->waitingLoader) {
            return restoreStage(*device_->waitingLoader);
        }
        if (const auto loader = FindWaitingLoader(Context())) {
            return restoreStage(*loader);
        }
        return reportOutcome(Context(), FlashOutcome{FlashEnd::NoPrinter});
    }
    if (device_->StateBits() & device_state::kPppFirmware) {
        // The PPP firmware takes no part in the frame protocol: the read and the write of the
        // setting would each wait out their whole time limit unanswered, and the update that
        // follows replaces that firmware all the same.
        Log("Обновление конфигурации пропущено, COM" + device_->portNumberText +
            ": прошивка PPP не отвечает на команды");
    } else {
        // Its outcome changes nothing: the update follows either way.
        static_cast<void>(device_->UpdateConfiguration());
    }
    return reportOutcome(Context(), UpdateFirmwareOverCom(Context(), *device_));
}

bool LoadFirmwareTask::restoreStage(const WaitingLoader& loader) {
    restoredFrom_ = loader.port;
    const auto image = ImageForLoader(Context(), loader.deviceType);
    if (!image) {
        Log("No image for loader device type " + deviceTypeText(loader.deviceType) + " on " +
            loader.port.name());
        return reportOutcome(Context(), FlashOutcome{FlashEnd::NoPrinter});
    }
    return reportOutcome(Context(), RestoreFromLoader(Context(), *device_, loader, *image));
}

bool LoadFirmwareTask::bridgeStage(bool& installed) {
    if (!Context().devMode() && operations_.isJarVersionCurrent(Context(), kBridgeJar)) {
        const auto port = ComPort::fromNumberText(device_->portNumberText);
        if (!device_->found || !port || !bridgeLeadsElsewhere(Context().platform(), *port)) {
            return true;
        }
        // Current, but for a port the printer has left: installed again for the port it is on.
        Log("PortRelay ведёт на " + readPhysicalPort(Context().platform()) +
            ", устройство найдено на " + port->name() + ": мост устанавливается заново");
    }
    Step(StepCode::BridgeUpdateBegin);
    installed = reportOutcome(
        Context(), operations_.installBridge(Context(), device_->portNumberText,
                                             device_->speedIndex, device_->previousVirtualPort));
    return installed;
}

void LoadFirmwareTask::agentStage() {
    if (!Context().devMode() && operations_.isJarVersionCurrent(Context(), kAgentJar)) {
        return;
    }
    // Its outcome is carried by the result code: nothing follows the agent.
    static_cast<void>(reportOutcome(Context(), operations_.updateAgent(Context())));
}

void LoadFirmwareTask::startStoppedBridge(bool firmwareDone) {
    // The search stopped the bridge to reach the printer's port, and nothing installed it anew:
    // without this the cash software would find no printer behind it for the rest of the day.
    // But a bridge started onto a printer that a failed update left in its loader would hold its
    // port, and the next run could not reach the loader there.
    if (!firmwareDone) {
        std::optional<ComPort> loaderPort = restoredFrom_;
        if (!loaderPort) {
            if (const auto loader = ProbeBridgePortForLoader(Context())) {
                loaderPort = loader->port;
            }
        }
        if (loaderPort) {
            Log("PortRelay left stopped: the printer waits in its loader on " + loaderPort->name() +
                ", and the next run restores it there");
            return;
        }
    }
    PortRelayManager bridge(Context());
    platform::Status started = bridge.openService();
    if (started) {
        started = bridge.startService();
    }
    Log("Start portRelay " + std::to_string(started.code()));
}

void LoadFirmwareTask::Done() {
    handlers_.installFinished(std::move(device_));
}
