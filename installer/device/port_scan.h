#pragma once

#include "installer/context/task_sink.h"
#include "installer/device/device.h"

// Probes every port of the serial-port map, up to the scanWorkers setting at the same time, each
// on its own worker with a record of its own, and leaves the result in device. The result is the
// one-after-another scan's: the first port in the map's order that is identified, with its
// record; a later port that answers waits for the earlier ones to be decided, and once the answer
// is known the other probes stop at their next read. Each port's log entries are written
// together, in the map's order, when that port is decided, each stamped with the time it was
// made; status texts and progress go to sink from the calling thread only ("Поиск устройства",
// then "Проверка: COMn" with the port's place in the map out of 100). A probe that throws (in
// practice std::bad_alloc) counts as a port that does not answer, with the line
// "Проверка COMn прервана исключением: <what>" in its entries. When no port is identified,
// device.waitingLoader names the first port in the map's order that answered as a loader, if any.
// The ports whose open was refused are added to device.portsNotOpened.
bool ScanAllPorts(Device& device, TaskSink& sink);
