// Time of the search over every serial port, one port after another and side by side, on
// pseudo-terminals in real time: six silent ports, then a printer on the seventh. The installer's
// ScanAllPorts runs through the POSIX serial backend; the serial-port map comes from an in-memory
// registry.
//
// scan_bench [--silent N]   (default 6 silent ports before the printer)
//
// Prints both times and their ratio. Exits 1 when a scan does not find the printer on its port.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/pty_link.h"
#include "emulator/virtual_printer.h"
#include "installer/device/device.h"
#include "installer/device/port_scan.h"
#include "installer/device/serial_port_map.h"
#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_net.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_sockets.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/posix_text.h"
#include "platform/posix/unsupported.h"
#include "tests/fakes/fake_registry.h"
#include "tests/support/quiet_sink.h"

namespace {

using Steady = std::chrono::steady_clock;

// The POSIX backends, with the serial-port map in an in-memory registry.
struct BenchPlatform {
    fakes::FakeRegistry registry;
    platform::UnsupportedServices services;
    platform::UnsupportedProcesses processes;
    platform::PosixSerialPorts serialPorts;
    platform::UnsupportedHttp http;
    platform::PosixNet net;
    platform::PosixSockets sockets;
    platform::PosixClock clock;
    platform::PosixText text;
    platform::PosixFiles files;
    platform::PosixSystem system;
    platform::UnsupportedResources resources;
    // Declared after every backend it refers to, so each one is already constructed when the
    // Platform takes it; members are built in declaration order.
    platform::Platform platform{registry, services, processes, serialPorts, http,   net,
                                sockets,  clock,    text,      files,       system, resources};
};

// The result of one timed scan; port holds the device's port number as text, which main compares
// with the bare number, such as "7" rather than "COM7".
struct Scan {
    double seconds = 0;
    bool found = false;
    std::string port;
};

// Each call builds its own settings, log, context and Device, so the two scans share only the
// platform, the registry and the running ports. workers goes into settings.scanWorkers, and 1
// gives the one-after-another scan. Only ScanAllPorts itself is timed.
Scan scanOnce(BenchPlatform& bench, uint32_t workers) {
    testsupport::QuietSink sink;
    Settings settings;
    settings.scanWorkers = workers;
    const Workspace workspace;
    TLogFile log(bench.files, bench.clock, bench.text);
    const OperationContext context(bench.platform, settings, workspace, false, log, sink);
    Device device(context);
    const auto start = Steady::now();
    Scan scan;
    scan.found = ScanAllPorts(device, sink);
    scan.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    scan.port = device.portNumberText;
    return scan;
}

}  // namespace

int main(int argc, char** argv) {
    int silent = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--silent" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, so "--silent x" means no silent ports;
            // the range is checked once the loop is done.
            silent = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: scan_bench [--silent N]\n");
            return 2;
        }
    }
    if (silent < 0 || silent > 50) {
        std::fprintf(stderr, "--silent takes 0 to 50\n");
        return 2;
    }

    // mkdtemp fills in the XXXXXX of pattern in place, which is why pattern is a writable array
    // and is copied into dir only afterwards.
    char pattern[] = "/tmp/velmora-scan-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "cannot make a folder for the ports\n");
        return 1;
    }
    const std::string dir = pattern;
    setenv("VELMORA_SERIAL_DIR", dir.c_str(), 1);

    BenchPlatform bench;
    // A std::list keeps each printer at one address while more are added, which a growing vector
    // would not, and each link is created over one of these printers.
    std::list<emulator::VirtualPrinter> printers;
    std::vector<std::unique_ptr<emulator::PtyLink>> links;
    const int count = silent + 1;
    // The printer always sits on the last port: with 6 silent ports, count is 7 and the printer is
    // COM7.
    const std::string printerPort = "COM" + std::to_string(count);
    // The key is created before any value is set in it. Each value maps \Device\SerialK to
    // COM(K+1): n = 1 gives \Device\Serial0 -> COM1.
    bench.registry.createKey(platform::RegRoot::LocalMachine, kSerialCommKey);
    for (int n = 1; n <= count; ++n) {
        const std::string name = "COM" + std::to_string(n);
        auto& printer = printers.emplace_back(bench.clock, bench.text);
        if (name != printerPort) {
            printer.setRawHook([](uint8_t) { return true; });  // takes everything, says nothing
        }
        auto link = emulator::PtyLink::create(printer, dir + "/" + name);
        if (!link) {
            std::fprintf(stderr, "cannot open a pseudo-terminal (error %u)\n", link.code());
            return 1;
        }
        links.push_back(std::move(link.value()));
        bench.registry.setString(platform::RegRoot::LocalMachine, kSerialCommKey,
                                 "\\Device\\Serial" + std::to_string(n - 1), name);
    }
    std::vector<std::thread> servers;
    for (auto& link : links) {
        // Each link is served on its own thread until stop(). links is not resized while these
        // threads run, so the captured references stay valid until they are joined.
        servers.emplace_back([&link] { link->serve(); });
    }

    std::printf("%d silent ports, the printer on %s\n", silent, printerPort.c_str());
    std::fflush(stdout);
    const Scan sequential = scanOnce(bench, 1);
    std::printf("one after another: %.1f s\n", sequential.seconds);
    std::fflush(stdout);
    // The second scan uses the default worker count from Settings. The ratio prints 0 when the
    // side-by-side time is not above zero, which avoids a division by zero.
    const Scan parallel = scanOnce(bench, Settings().scanWorkers);
    std::printf("side by side:      %.1f s\n", parallel.seconds);
    std::printf("ratio:             %.2f\n",
                parallel.seconds > 0 ? sequential.seconds / parallel.seconds : 0.0);

    // The servers are stopped and joined before links is cleared, so no thread is still using a
    // link when it is destroyed.
    for (auto& link : links) {
        link->stop();
    }
    for (auto& server : servers) {
        server.join();
    }
    links.clear();
    rmdir(dir.c_str());

    // The check runs after the cleanup, so the ports are taken down even when a scan fails.
    // expected is the bare number that Scan::port holds.
    const std::string expected = std::to_string(count);
    for (const Scan* scan : {&sequential, &parallel}) {
        if (!scan->found || scan->port != expected) {
            std::fprintf(stderr, "a scan did not find the printer on %s\n", printerPort.c_str());
            return 1;
        }
    }
    return 0;
}
