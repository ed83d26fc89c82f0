// One firmware flash through the Win32 serial backend: the virtual printer runs its COM firmware
// at 57600 bit/s on a pseudo-terminal that the wine prefix shows as a COM port
// (VELMORA_TEST_LOADER_COM, e.g. COM10), restarts into its loader on RESTART and writes its flash
// memory to the file VELMORA_TEST_LOADER_DUMP (a path of the Linux side) after FINISH. Real time:
// the loader is reached by the RESTART at 115200 with its pauses, then the 10-second erase pause.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "installer/context/operation_context.h"
#include "installer/firmware/flash_firmware.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/shipped_payload.h"
#include "tests/support/test_context.h"

namespace {

class SilentTask : public TaskSink {
public:
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(int) override {}
    void AddProgress(int) override {}
    void Step(StepCode) override {}
    void SetResult(ResultCode) override {}
    std::vector<std::string> statuses;
};

// The Linux path as the prefix's drive Z: shows it.
std::string onDriveZ(std::string path) {
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return "Z:" + path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FirmwareFlashWineTest, ImageReachesTheLoaderThroughTheComPort) {
    const char* com = std::getenv("VELMORA_TEST_LOADER_COM");
    const char* dump = std::getenv("VELMORA_TEST_LOADER_DUMP");
    if (!com || !*com || !dump || !*dump) {
        GTEST_SKIP() << "VELMORA_TEST_LOADER_COM and VELMORA_TEST_LOADER_DUMP are not set: no "
                        "virtual printer with a loader on a COM port";
    }
    platform::Win32Clock clock;
    platform::Win32Text text;
    platform::Win32SerialPorts serial;
    fakes::FakePlatform test;
    test.useSerialPorts(serial);
    test.useClock(clock);
    test.useText(text);
    // Three blocks and a part; the trailer names device type 0x05, without PARAMETER.
    std::string image(3000, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 31 + 7) % 253);
    }
    image.replace(image.size() - 6, 6, std::string("\x01\x02\x03\x04\x00\x05", 6));
    SilentTask sink;
    const std::string dumpPath = onDriveZ(dump);
    std::remove(dumpPath.c_str());  // a dump of an earlier run must not count

    const Settings settings;
    const Workspace workspace = testsupport::ContextParts::workspaceAt("C:\\velmora");
    testsupport::shipPayload(test, workspace, {{ShippedImageMember(kOstraImage), image}});
    TLogFile log(test.files, clock, text);  // never opened: nothing is written
    const OperationContext context(test.platform(), settings, workspace, false, log, sink);

    const auto port = ComPort::fromName(com);
    ASSERT_TRUE(port) << com;
    ASSERT_TRUE(FlashFirmware(context, kOstraImage, *port, 0).ok());

    EXPECT_EQ(sink.statuses.back(), "Обновление успешно завершено!");
    std::string expected = image;
    expected.resize(3072, '\xFF');
    const std::string flashed = readFile(dumpPath);
    EXPECT_EQ(flashed.size(), expected.size());
    EXPECT_TRUE(flashed == expected) << "the printer's memory differs from the image";
}

}  // namespace
