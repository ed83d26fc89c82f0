// How long each printer command waits for a printer that does not answer it: 30 seconds for the
// queries and settings, one second for the document's lines and its end.

#include <gtest/gtest.h>

#include "installer/device/port_probe.h"
#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;

// One command whose answer the printer withholds: firstField picks which of the two 0x02 queries
// goes silent and which exchange is timed, limitSeconds is the wait expected before the device
// moves on, and operation is the Device call that gets the command sent.
struct LimitRow {
    const char* name;
    uint8_t command;
    const char* firstField;  // of the 0x02 query left unanswered (model "21" or version "2")
    uint32_t limitSeconds;
    std::function<void(Device&)> operation;
};

// The parameter is a LimitRow; each instantiated row becomes a test named after its name field.
class CommandLimit : public DeviceTest, public ::testing::WithParamInterface<LimitRow> {};

// The printer on COM3 stays silent to just one request, and the gap between that request and
// whatever follows it must be a little over the row's limit.
TEST_P(CommandLimit, WaitsItsLimitForASilentPrinter) {
    const LimitRow& row = GetParam();
    auto& printer = addPrinter("COM3");
    if (row.command == 0x02) {
        // Model and version share the code: only the row's query goes unanswered.
        const std::string silenced = row.firstField;
        // The silenced field is copied into the handler. The other 0x02 query still gets its usual
        // answer, so the silenced query is the only one that can stall: fields "21","3" for the
        // model query and "2","565","1","0" for the other.
        printer.setCommandHandler(0x02, [silenced](const emulator::Request& r) {
            if (r.field(0) == silenced) {
                return emulator::Answer::silence();
            }
            return r.field(0) == "21" ? emulator::Answer::ok({"21", "3"})
                                      : emulator::Answer::ok({"2", "565", "1", "0"});
        });
    } else {
        // Every command other than 0x02 is silenced through the emulator's fault list of
        // unanswered command codes.
        printer.configure([&](emulator::PrinterConfig& c) { c.faults.unanswered = {row.command}; });
    }
    device->portNumberText = "3";
    device->speedIndex = 0;

    // The operation's result is discarded: only the timing of the exchanges is checked.
    row.operation(*device);

    const auto exchanges = printer.exchanges();
    size_t at = exchanges.size();
    // The first matching request is taken. For 0x02 the first field must also match, because the
    // model and version queries share that code.
    for (size_t i = 0; i < exchanges.size(); ++i) {
        if (exchanges[i].request.command == row.command &&
            (row.command != 0x02 || exchanges[i].request.field(0) == row.firstField)) {
            at = i;
            break;
        }
    }
    ASSERT_LT(at, exchanges.size()) << "the request was not sent";
    // The wait ends at the next exchange's time stamp, or at the clock's current time if nothing
    // was sent after the silent request. For example, after an unanswered document line the next
    // exchange is the 0x31 end.
    const uint64_t until = at + 1 < exchanges.size() ? exchanges[at + 1].atMs : clock.monotonicMs();
    const uint64_t waited = until - exchanges[at].atMs;
    // Whole seconds on the clock, one-second reads: the wait ends in the second after the limit.
    EXPECT_GT(waited, row.limitSeconds * 1000u);
    EXPECT_LE(waited, (row.limitSeconds + 1) * 1000u + 500u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLimit,
    ::testing::Values(LimitRow{"ModelQuery", 0x02, "21", 30,
                               [](Device& d) { static_cast<void>(ProbePort(d, "COM3", "COM")); }},
                      LimitRow{"VersionQuery", 0x02, "2", 30,
                               [](Device& d) { static_cast<void>(ProbePort(d, "COM3", "COM")); }},
                      LimitRow{"DateAndTime", 0x10, "", 30,
                               [](Device& d) { static_cast<void>(d.PrintLines("COM3", {"a"})); }},
                      LimitRow{"DocumentBegin", 0x30, "1", 30,
                               [](Device& d) { static_cast<void>(d.PrintLines("COM3", {"a"})); }},
                      LimitRow{"DocumentLine", 0x40, "a", 1,
                               [](Device& d) { static_cast<void>(d.PrintLines("COM3", {"a"})); }},
                      LimitRow{"DocumentEnd", 0x31, "0", 1,
                               [](Device& d) { static_cast<void>(d.PrintLines("COM3", {"a"})); }},
                      LimitRow{"SettingRead", 0x11, "79", 30,
                               [](Device& d) { static_cast<void>(d.UpdateConfiguration()); }},
                      LimitRow{"SettingWrite", 0x12, "79", 30,
                               [](Device& d) { static_cast<void>(d.UpdateConfiguration()); }},
                      LimitRow{"CabinetData", 0xA7, "", 30,
                               [](Device& d) {
                                   // ReadCabinetData needs three output strings; their contents
                                   // are not checked here.
                                   std::string a, b, c;
                                   static_cast<void>(d.ReadCabinetData(a, b, c));
                               }},
                      LimitRow{"CabinetMark", 0xA8, "1", 30,
                               [](Device& d) { static_cast<void>(d.WriteCabinetRegistration()); }}),
    [](const ::testing::TestParamInfo<LimitRow>& info) { return info.param.name; });

}  // namespace
