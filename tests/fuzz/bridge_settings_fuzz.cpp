// The bridge's settings file as every reader of the installer reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/device/bridge_settings.h"
#include "tests/fakes/fake_platform.h"

// Each input becomes the whole bridge settings file, and every reader parses it; only a crash or a
// sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakes::FakePlatform fake;
    // The settings path comes from the platform, so the Windows folder is fixed before the file is
    // added.
    fake.system.setWindowsFolder("C:\\Windows");
    fake.files.addFolder("C:\\PortRelay");
    fake.files.addFile(bridgeSettingsPath(fake.platform()),
                       std::string(reinterpret_cast<const char*>(data), size));
    const platform::Platform& platform = fake.platform();
    (void)readVirtualPortOut(platform);
    (void)readConnectionType(platform);
    (void)readPhysicalPort(platform);
    (void)readCashVirtualPortOut(platform);
    (void)readFiscalIpAddress(platform);
    // The readers' results are thrown away.
    return 0;
}
