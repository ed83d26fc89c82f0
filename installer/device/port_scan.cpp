// The scan of every serial port: the ports are probed side by side, and the result, the log and
// the reports to the sink are the ones the one-after-another scan gives.

#include "installer/device/port_scan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "installer/device/port_probe.h"
#include "installer/device/serial_port_list.h"
#include "installer/logging/handled_exception.h"

namespace {

// One port of the map to probe, in the map's order.
struct PortToProbe {
    int line = 0;  // index of its line in the serial port list
    std::string name;
    std::string type;
};

std::vector<std::string> splitLines(const std::string& list) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find("\r\n", start);
        if (end == std::string::npos) {
            end = list.size();
        }
        lines.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// What the workers share with the scan, under `mutex` unless atomic.
struct ScanState {
    explicit ScanState(size_t ports)
        : firstFound(ports), done(ports, false), abandon(ports), logs(ports), probes(ports) {}

    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;         // the next port to start a probe on
    size_t running = 0;      // probes started and not yet ended
    size_t firstFound;       // the earliest port identified so far; ports.size(): none
    std::vector<bool> done;  // the probe has ended (or was never needed)
    std::vector<std::atomic<bool>> abandon;       // an earlier port has been identified
    std::vector<PortLog> logs;                    // each written only by its probe until it is done
    std::vector<std::unique_ptr<Device>> probes;  // a port's probe and its record, once done
};

// Joins the workers however the scan ends.
class Workers {
public:
    ~Workers() {
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    // False when no thread could be started (the system has none to give, or no memory for it).
    bool start(std::function<void()> work) {
        try {
            threads_.emplace_back(std::move(work));
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    std::vector<std::thread> threads_;
};

// In the probe's handler: the port's log says why the port counts as not answering. Never throws.
void noteProbeException(PortLog& log, const std::string& portName,
                        platform::Clock& clock) noexcept {
    try {
        log.line("Проверка " + portName + " прервана исключением: " + handledExceptionText(),
                 clock.now());
    } catch (...) {
    }
}

}  // namespace

bool ScanAllPorts(Device& device, TaskSink& sink) {
    sink.SetStatus("Поиск устройства");
    sink.SetProgress(0);
    std::string list;
    ListSerialPorts(device.context().platform().registry(), list, 1024);
    const std::vector<std::string> lines = splitLines(list);
    const int n = static_cast<int>(lines.size());
    std::vector<PortToProbe> ports;
    for (int i = 0; i < n; ++i) {
        const std::string& line = lines[static_cast<size_t>(i)];
        const size_t colon = line.find(":COM");
        if (colon == std::string::npos) {
            continue;
        }
        ports.push_back(
            {i, line.substr(colon + 1), line.find("USBSER") != std::string::npos ? "USB" : "COM"});
    }
    if (ports.empty()) {
        return false;
    }

    ScanState state(ports.size());
    const OperationContext context = device.context();
    // One port's probe, on a record and a log of its own. It runs at the top of a worker thread,
    // where an exception would end the program: the port then counts as not answering.
    auto probe = [&state, &ports, context](size_t index) {
        std::unique_ptr<Device> probed;
        bool identified = false;
        try {
            probed = std::make_unique<Device>(
                context, ScanWorker{&state.logs[index], &state.abandon[index]});
            identified = ProbePort(*probed, ports[index].name, ports[index].type);
        } catch (...) {
            identified = false;
            if (probed) {
                probed->Reset();  // no half-found printer
            }
            noteProbeException(state.logs[index], ports[index].name, context.platform().clock());
        }
        std::lock_guard lock(state.mutex);
        state.probes[index] = std::move(probed);
        state.done[index] = true;
        --state.running;
        if (identified && index < state.firstFound) {
            state.firstFound = index;
            for (size_t later = index + 1; later < ports.size(); ++later) {
                state.abandon[later] = true;
            }
        }
        state.changed.notify_all();
    };
    const size_t bound = std::max<uint32_t>(1, context.settings().scanWorkers);
    // With state.mutex held: a port is waiting and a worker may start on it.
    auto canStart = [&] { return state.next < ports.size() && state.running < bound; };

    Workers workers;
    std::optional<WaitingLoader> heard;  // the first port that answered as a loader
    // The ports are decided in the map's order, on this thread: status and progress as the
    // one-after-another scan reports them, then the port's log entries once its probe has ended.
    int reported = 0;
    for (size_t index = 0; index < ports.size(); ++index) {
        const int p = ports[index].line * 100 / n;
        if (p > reported || p == 0) {
            reported = p;
            sink.SetStatus("Проверка: " + ports[index].name);
            sink.SetProgress(p);
        }
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.changed.wait(lock, [&] { return state.done[index] || canStart(); });
            if (state.done[index]) {
                break;
            }
            const size_t next = state.next++;
            if (state.firstFound < next) {
                state.done[next] = true;  // an earlier port has answered: never opened
                continue;
            }
            ++state.running;
            if (!workers.start([&probe, next] { probe(next); })) {
                lock.unlock();
                probe(next);  // no thread to be had: on this one
                lock.lock();
            }
        }
        state.logs[index].writeTo(device.log);
        if (state.probes[index]) {
            device.TakeRecord(*state.probes[index]);
            for (const PortNotOpened& failure : state.probes[index]->portsNotOpened) {
                notePortNotOpened(device.portsNotOpened, failure);
            }
        } else {
            device.Reset();  // not even the probe's record could be made
        }
        if (device.found) {
            for (size_t later = index + 1; later < ports.size(); ++later) {
                state.abandon[later] = true;
            }
            return true;
        }
        if (!heard) {
            heard = device.waitingLoader;
        }
    }
    device.waitingLoader = heard;
    return false;
}
