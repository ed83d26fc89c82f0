#pragma once

#include <string>

#include "installer/device/device.h"
#include "installer/device/serial_port.h"

// The probe of one serial port for the printer, filling in the device's record. Reports nothing
// but the device's log lines (to the run's log, or to its scan worker's log); runs on the thread
// that holds the device.

// portName "COM5"; an empty connection type is not probed. A failed probe leaves the record
// reset (connectionType keeps the type given) but for the loader it heard, if any. A port whose
// open is refused is logged with why (portNotOpenedText) and kept in device.portsNotOpened.
bool ProbePort(Device& device, const std::string& portName, const std::string& type);

// ENQ at each speed of the table on an open port, then the model and version queries. An ACK
// followed at once by one more byte is a loader's answer (its device type): the port is not
// identified, no query is sent and no other speed tried, and device.waitingLoader names it (the
// connection type "USB" or "COM", the speed index it answered at); "Loader waiting on COMn
// (TYPE), device type 0xNN" is logged.
bool Identify(Device& device, TSerialPort& port);
