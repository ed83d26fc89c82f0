#pragma once

#include <cstddef>
#include <string>

#include "platform/registry.h"

// The SERIALCOMM map as "name:data" lines ended by "\r\n" (a value whose data cannot be read
// gives the name alone). Returns the number of lines; 0 when capacity is below 100 or the key
// cannot be read. Every line is kept: the text grows past capacity when the computer has more
// ports than fit.
int ListSerialPorts(platform::Registry& registry, std::string& buffer, size_t capacity);
