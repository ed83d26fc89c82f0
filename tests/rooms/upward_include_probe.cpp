// A source of the device room that reaches up into the tasks room. Built only by its test, which
// expects the compiler to refuse the second include: the device room's own headers are found, a
// header of a room above it is not.
#include "installer/device/device.h"
#include "installer/tasks/task.h"
