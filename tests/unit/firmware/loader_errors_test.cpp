// The log line of each loader failure number.

#include "installer/firmware/loader_errors.h"

#include <gtest/gtest.h>

namespace {

// The expected line for each number ends in that number. The three named constants are expected to
// give the lines ending in 25, 26 and 27.
TEST(LoaderErrorTextTest, EachNumberHasItsLine) {
    // Rows 0, 28 and -1 lie outside the numbered lines and must fall back to "Loader error"
    // followed by the number, with a minus sign where there is one.
    const struct {
        int number;
        const char* line;
    } rows[] = {
        {1, "Error write port 1"},
        {2, "Error write port 2"},
        {3, "Error write port 3"},
        {4, "Error write port 4"},
        {5, "Error read port 5"},
        {6, "Error opening port 6"},
        {7, "Error write to port 7"},
        {8, "Error opening port 8"},
        {9, "Error write to port 9"},
        {10, "Error read from port 10"},
        {11, "Memory allocation error 11"},
        {12, "Error reading file 12"},
        {13, "Error write to port 13"},
        {14, "Invalid firmware 14"},
        {15, "Error write to port 15"},
        {16, "Error read from port 16"},
        {17, "Error write to port 17"},
        {18, "Error read from port 18"},
        {19, "Error write to port 19"},
        {20, "Error read from port 20"},
        {21, "Error flash writing 21"},
        {22, "Error write to port 22"},
        {23, "Error read from port 23"},
        {24, "Error flash writing 24"},
        {kTooManyNaks, "Too many NAK restarts 25"},
        {kLoaderSilent, "Error loader silent 26"},
        {kDeviceTypeUnread, "Error read from port 27"},
        // Outside the table: still one line that names the number.
        {0, "Loader error 0"},
        {28, "Loader error 28"},
        {-1, "Loader error -1"},
    };
    // Each line is compared as a whole string, so any change of wording or spacing fails its row.
    // The streamed number shows which row failed.
    for (const auto& row : rows) {
        EXPECT_EQ(LoaderErrorText(row.number), row.line) << row.number;
    }
}

}  // namespace
