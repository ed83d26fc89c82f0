// Time of a firmware flash over a pseudo-terminal against the line-rate limit. The virtual
// printer (COM firmware at the chosen speed, then its loader) paces its line: every byte takes
// 10 bits at the line speed in each direction. The installer's FlashOnPort runs through the
// POSIX serial backend in real time.
//
// flash_bench --image FILE [--speed-index N]...   (default: all four speed indexes)
//
// For each speed it reports the whole flash and the transfer (BEGIN to FINISH's answer): time,
// bytes that crossed the line, their line-rate time, and the transfer's overhead beyond the
// line-rate time and the 10-second erase pause, as a share of the line-rate time. Exits 1 when a
// flash fails or an overhead reaches 5 %.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/loader_mode.h"
#include "emulator/pty_link.h"
#include "installer/device/device_tables.h"
#include "installer/firmware/flash_firmware.h"
#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_text.h"
#include "tests/support/quiet_sink.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr double kErasePauseS = 10.0;
constexpr double kOverheadLimit = 0.05;

double seconds(Steady::duration d) {
    return std::chrono::duration<double>(d).count();
}

double steadyUs() {
    return std::chrono::duration<double, std::micro>(Steady::now().time_since_epoch()).count();
}

// Moves bytes between the pseudo-terminal and the printer, keeping the loader's paced line to the
// microsecond: the printer's queue counts whole milliseconds and would hand an answer out up to
// one early, and poll() would hand it out up to one late. So within the last 1.5 ms before the line
// is free the link is not pumped at all (the host waits for that answer and sends nothing), and
// the wait is spent in short naps.
void serve(emulator::PtyLink& link, const emulator::VirtualPrinter& printer,
           const emulator::VirtualLoader& loader, platform::Clock& clock,
           const std::atomic<bool>& stop) {
    while (!stop) {
        const double ahead = loader.lineFreeUs() - steadyUs();
        if (ahead > 0 && ahead < 1500) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        // A pump waits for the host's bytes first: not when an answer is due now.
        const auto due = printer.nextDueMs();
        int waitMs = 1;
        if (ahead > 0) {
            waitMs = static_cast<int>(std::min(5.0, (ahead - 1500) / 1000));
        } else if (due && *due <= clock.monotonicMs()) {
            waitMs = 0;
        }
        if (!link.pump(waitMs)) {
            return;
        }
    }
}

struct Outcome {
    bool flashed = false;
    bool memoryMatches = false;
    double wholeS = 0;
    size_t wholeBytes = 0;
    double transferS = 0;
    size_t transferBytes = 0;
};

Outcome flashOnce(const std::string& dir, const std::string& imagePath, const std::string& image,
                  uint32_t speedIndex) {
    const uint32_t speed = kSpeedTable[speedIndex];
    platform::PosixClock clock;
    platform::PosixText text;
    emulator::PrinterConfig config;
    config.baudRate = speed;
    emulator::VirtualPrinter printer(clock, text, config);
    emulator::LoaderConfig loaderConfig;
    loaderConfig.paceLine = true;
    loaderConfig.deviceType = static_cast<uint8_t>(image.back());
    loaderConfig.clockUs = steadyUs;
    emulator::VirtualLoader loader(printer, loaderConfig);

    std::optional<Steady::time_point> begun;
    size_t bytesAtBegin = 0;
    loader.setMessageObserver([&](const emulator::LoaderMessage& m) {
        if (m.name == "BEGIN" && !begun) {
            begun = Steady::now();
            // BEGIN itself counts; its answer is not yet on its way.
            bytesAtBegin = printer.bytesFromHost().size() - 1 + printer.bytesToHost().size();
        }
    });

    auto link = emulator::PtyLink::create(printer, dir + "/COM5");
    if (!link) {
        std::fprintf(stderr, "cannot open a pseudo-terminal (error %u)\n", link.code());
        return {};
    }
    std::atomic<bool> stop{false};
    std::thread server([&] { serve(*link.value(), printer, loader, clock, stop); });

    platform::NativePlatform native;
    testsupport::QuietSink sink;
    const Settings settings;
    const Workspace workspace;
    TLogFile log(native.platform().files(), native.platform().clock(), native.platform().text());
    const OperationContext task(native.platform(), settings, workspace, false, log, sink);
    Outcome outcome;
    const auto start = Steady::now();
    outcome.flashed =
        FlashOnPort(task, CheckedImage{imagePath, image}, ComPort(5), speedIndex).ok();
    const auto end = Steady::now();
    stop = true;
    server.join();

    const size_t total = printer.bytesFromHost().size() + printer.bytesToHost().size();
    outcome.wholeS = seconds(end - start);
    outcome.wholeBytes = total;
    if (begun) {
        outcome.transferS = seconds(end - *begun);
        outcome.transferBytes = total - bytesAtBegin;
    }
    std::vector<uint8_t> expected(image.begin(), image.end());
    expected.resize((image.size() + 255) / 256 * 256, 0xFF);
    outcome.memoryMatches = loader.flash() == expected;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    std::string imagePath;
    std::vector<uint32_t> indexes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--image" && i + 1 < argc) {
            imagePath = argv[++i];
        } else if (arg == "--speed-index" && i + 1 < argc) {
            const int index = std::atoi(argv[++i]);
            if (index < 0 || index > 3) {
                std::fprintf(stderr, "--speed-index takes 0 to 3\n");
                return 2;
            }
            indexes.push_back(static_cast<uint32_t>(index));
        } else {
            std::fprintf(stderr, "usage: flash_bench --image FILE [--speed-index N]...\n");
            return 2;
        }
    }
    if (imagePath.empty()) {
        std::fprintf(stderr, "usage: flash_bench --image FILE [--speed-index N]...\n");
        return 2;
    }
    if (indexes.empty()) {
        indexes = {3, 2, 0, 1};
    }
    std::ifstream in(imagePath, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < 6) {
        std::fprintf(stderr, "cannot read an image from %s\n", imagePath.c_str());
        return 2;
    }

    char pattern[] = "/tmp/velmora-flash-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = pattern;
    setenv("VELMORA_SERIAL_DIR", dir.c_str(), 1);
    const std::string absoluteImage = std::filesystem::absolute(imagePath).string();

    std::printf("image %s, %zu bytes (%zu blocks)\n", imagePath.c_str(), image.size(),
                (image.size() + 255) / 256);
    std::printf("%8s | %9s %8s %9s | %9s %8s %9s %9s %9s\n", "speed", "whole s", "bytes", "line s",
                "transfer", "bytes", "line s", "overhead", "share");
    bool good = true;
    for (const uint32_t index : indexes) {
        const uint32_t speed = kSpeedTable[index];
        const Outcome o = flashOnce(dir, absoluteImage, image, index);
        const double wholeLine = o.wholeBytes * 10.0 / speed;
        const double transferLine = o.transferBytes * 10.0 / speed;
        const double overhead = o.transferS - transferLine - kErasePauseS;
        const double share = transferLine > 0 ? overhead / transferLine : 1.0;
        std::printf("%8u | %9.3f %8zu %9.3f | %9.3f %8zu %9.3f %9.3f %8.2f%%%s\n", speed, o.wholeS,
                    o.wholeBytes, wholeLine, o.transferS, o.transferBytes, transferLine, overhead,
                    share * 100.0,
                    !o.flashed                ? "  FLASH FAILED"
                    : !o.memoryMatches        ? "  MEMORY DIFFERS"
                    : share >= kOverheadLimit ? "  OVER 5%"
                                              : "");
        good = good && o.flashed && o.memoryMatches && share < kOverheadLimit;
    }
    std::filesystem::remove_all(dir);
    return good ? 0 : 1;
}
