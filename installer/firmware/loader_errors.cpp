/*
 * Turns the number of a failed flash attempt into its log line, using a fixed table of 27 texts,
 * each ending in its own number.
 */
#include "installer/firmware/loader_errors.h"

#include <array>

namespace {

// Indexed by number - 1.
constexpr std::array<const char*, 27> kTexts = {
    "Error write port 1",       "Error write port 2",         "Error write port 3",
    "Error write port 4",       "Error read port 5",          "Error opening port 6",
    "Error write to port 7",    "Error opening port 8",       "Error write to port 9",
    "Error read from port 10",  "Memory allocation error 11", "Error reading file 12",
    "Error write to port 13",   "Invalid firmware 14",        "Error write to port 15",
    "Error read from port 16",  "Error write to port 17",     "Error read from port 18",
    "Error write to port 19",   "Error read from port 20",    "Error flash writing 21",
    "Error write to port 22",   "Error read from port 23",    "Error flash writing 24",
    "Too many NAK restarts 25", "Error loader silent 26",     "Error read from port 27",
};

}  // namespace

std::string LoaderErrorText(int number) {
    // A number outside 1 to 27, such as 0 or 28, gets a generic line that still carries the
    // number.
    if (number < 1 || number > static_cast<int>(kTexts.size())) {
        return "Loader error " + std::to_string(number);
    }
    // The table starts at number 1, so number 14 reads entry 13.
    return kTexts[static_cast<size_t>(number - 1)];
}
