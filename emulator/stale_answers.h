#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/virtual_printer.h"

namespace emulator {

// A line that keeps bringing answers to earlier requests: before its own answer to every request
// (or in place of it, for a command the printer leaves unanswered) the printer sends count valid
// answers to the same command, each with another packet number and with the same error and
// fields. The first comes after the printer's answer delay, each further one spacingMs later; the
// real answer follows the last. Works through the printer's exchange observer, replacing any
// other; count 0 takes the fault away.
void repeatStaleAnswers(VirtualPrinter& printer, size_t count, uint32_t spacingMs = 0);

}  // namespace emulator
