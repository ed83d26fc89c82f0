#include "installer/firmware/com_update.h"

#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_firmware.h"

namespace {

constexpr uint32_t kStepRollBack = 31;
constexpr uint32_t kStepRollBackBegin = 32;
constexpr uint32_t kStepRollBackDone = 33;
constexpr uint32_t kStepUpdateFailed = 47;

}  // namespace

bool UpdateFirmwareOverCom(const FirmwareTask& task, const Device& device,
                           const std::string& workFolder) {
    const std::string imageName = FirmwareImageName(device);
    task.Log("Обновление на COM" + device.portNumberText);
    task.sink.Step(kStepRollBack);
    task.sink.Step(kStepRollBackBegin);
    const std::string imagePath = platform::joinPath(
        platform::joinPath(platform::joinPath(workFolder, "Setup"), "BIOS"), imageName);
    if (FlashFirmware(task, imagePath, "COM" + device.portNumberText, device.speedIndex)) {
        task.sink.SetStatus("Устройство успешно обновлено!");
        task.sink.SetResult(0);
        task.sink.Step(kStepRollBackDone);
        return true;
    }
    task.sink.Step(kStepUpdateFailed);
    task.sink.SetResult(kResultFirmwareFailed);
    task.sink.SetStatus("Устройство не было обновлено!");
    return false;
}
