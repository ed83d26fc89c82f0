/*
 * Searches every printer port for a loader that is already waiting, several ports at once.
 * ProbeLoader tries SYNC on one port at each speed of LoaderSpeedOrder, for up to two rounds, then
 * asks DEVICE TYPE, and logs into that port's own PortLog. FindWaitingLoader hands each port to
 * one worker through an atomic counter, and each worker writes only that port's slots, so no lock
 * is needed.
 */
#include "installer/firmware/loader_probe.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "installer/device/device_tables.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/loader_messages.h"
#include "installer/firmware/printer_ports.h"
#include "installer/logging/handled_exception.h"

namespace {

using namespace loader_bytes;

// Reads count bytes, each preset to what no answer holds, so that a time-out is told apart.
bool readAnswer(TSerialPort& port, uint8_t* answer, size_t count) {
    std::fill(answer, answer + count, kNothing);
    return port.Read(answer, count);
}

bool isReady(uint8_t byte) {
    return byte == kAck || byte == kUsbReady;
}

}  // namespace

std::vector<uint32_t> LoaderSpeedOrder() {
    std::vector<uint32_t> order;
    for (uint32_t index = 0; index < kSpeedTable.size(); ++index) {
        if (kSpeedTable[index] == kLoaderSpeed) {
            // For a table of 9600, 19200, 38400 this gives 1, 0, 2: the 19200 index moves to the
            // front and the rest keep their order. A table without 19200 is asked in its own
            // order.
            order.insert(order.begin(), index);
        } else {
            order.push_back(index);
        }
    }
    return order;
}

std::string deviceTypeText(uint8_t deviceType) {
    char text[8];
    // Eight bytes hold "0x", two hex digits and the terminator.
    std::snprintf(text, sizeof text, "0x%02X", deviceType);
    return text;
}

std::optional<WaitingLoader> ProbeLoader(const OperationContext& context, ComPort comPort,
                                         const std::string& connectionType, PortLog& log) {
    const std::string portName = comPort.name();
    log.line("Loader probe: " + portName + ", connectType " + connectionType,
             context.platform().clock().now());
    const std::vector<uint32_t> order = LoaderSpeedOrder();
    TSerialPort port(context.platform().serialPorts(), context.platform().clock());
    if (!port.OpenPort(comPort.number(), kSpeedTable[order.front()])) {
        log.line("Loader probe: " + portName + " not opened", context.platform().clock().now());
        return std::nullopt;
    }
    // Keeps the last SYNC answer after the loops, so that 08 can mark the loader as USB below.
    uint8_t ready = kNothing;
    std::optional<uint32_t> speedIndex;
    for (int round = 0; round < 2 && !speedIndex; ++round) {
        if (round > 0) {
            // Whatever the loader still holds of an earlier message is dropped meanwhile.
            context.platform().clock().sleepMs(context.settings().loaderQuietMs);
        }
        for (const uint32_t index : order) {
            // A reopen, write or read call that fails ends the probe with no further speeds. A
            // read that succeeds without a ready byte only moves on to the next speed.
            if ((port.baudRate != kSpeedTable[index] && !port.Reopen(kSpeedTable[index], 0)) ||
                !port.Write(kSync.data(), kSync.size()) || !readAnswer(port, &ready, 1)) {
                log.line("Loader probe: no loader on " + portName,
                         context.platform().clock().now());
                return std::nullopt;
            }
            if (isReady(ready)) {
                speedIndex = index;
                break;
            }
        }
    }
    if (!speedIndex) {
        log.line("Loader probe: no loader on " + portName, context.platform().clock().now());
        return std::nullopt;
    }
    uint8_t answer[2];
    const uint8_t request = kDeviceType;
    // A second byte still at 0xFF means no device type arrived.
    if (!port.Write(&request, 1) || !readAnswer(port, answer, 2) || answer[1] == kNothing) {
        log.line("Loader probe: " + portName + " answered SYNC but not DEVICE TYPE",
                 context.platform().clock().now());
        return std::nullopt;
    }
    port.Close();
    // An 08 answer makes the connection USB, whatever type the map gave.
    WaitingLoader loader{comPort, ready == kUsbReady ? "USB" : connectionType, answer[1],
                         *speedIndex};
    if (kSpeedTable[loader.speedIndex] != kLoaderSpeed) {
        log.line("Loader probe: " + portName + " answered at " +
                     std::to_string(kSpeedTable[loader.speedIndex]),
                 context.platform().clock().now());
    }
    log.line("Loader waiting on " + portName + " (" + loader.connectionType + "), device type " +
                 deviceTypeText(loader.deviceType),
             context.platform().clock().now());
    return loader;
}

std::optional<WaitingLoader> FindWaitingLoader(const OperationContext& context) {
    context.sink().SetStatus("Поиск устройства в режиме загрузчика");
    // A map that cannot be read yields no ports, so nothing is probed and none is returned.
    const std::vector<PrinterPort> ports =
        PrinterPorts(context, "Loader probe").value_or(std::vector<PrinterPort>{});
    // Each log and result slot is written by the one worker that drew its index.
    std::vector<PortLog> logs(ports.size());
    std::vector<std::optional<WaitingLoader>> found(ports.size());
    std::atomic<size_t> next{0};
    // Probes the ports not yet taken, one after another; never throws.
    auto work = [&]() noexcept {
        // next++ hands out each index once, so every port is probed exactly once, however many
        // workers run.
        for (size_t i = next++; i < ports.size(); i = next++) {
            try {
                found[i] = ProbeLoader(context, ports[i].port, ports[i].type, logs[i]);
            } catch (...) {
                // The port counts as having no loader. The inner try keeps a failure while logging
                // from leaving the noexcept lambda.
                found[i].reset();
                try {
                    logs[i].line("Loader probe: " + ports[i].port.name() +
                                     " ended by an exception: " + handledExceptionText(),
                                 context.platform().clock().now());
                } catch (...) {
                }
            }
        }
    };
    // At least one worker even when scanWorkers is 0, and never more than there are ports. For
    // example, 10 ports with scanWorkers 4 give three threads plus the calling one.
    const size_t workers =
        std::min<size_t>(ports.size(), std::max<uint32_t>(1, context.settings().scanWorkers));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;  // no thread to be had: the others and this one share the ports
        }
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    std::optional<WaitingLoader> first;
    // The logs are written only after every join and in map order, so lines of different ports
    // never interleave. The first loader in map order wins, not the first probe to finish.
    for (size_t i = 0; i < ports.size(); ++i) {
        logs[i].writeTo(context.log());
        if (found[i] && !first) {
            first = found[i];
        }
    }
    if (!first) {
        context.Log("Loader probe: no loader waiting");
    }
    return first;
}
