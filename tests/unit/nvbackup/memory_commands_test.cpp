// The virtual printer's memory commands as the backup tool meets them: parameter checks, where
// a write lands, the detail queries, and the runner's memory options.
#include <gtest/gtest.h>

#include "emulator/memory_commands.h"
#include "emulator/memory_options.h"
#include "tests/unit/nvbackup/printer_link_fixture.h"

namespace nvbackup_test {
namespace {

class MemoryCommandsTest : public PrinterLinkFixture {
protected:
    // The version is configured before the memory commands are installed, and the port is attached
    // before Open, so the link reaches this printer. Install returns the object through which the
    // tests inspect the printer's memory.
    void Start(const std::string& version) {
        printer.configure([&](emulator::PrinterConfig& c) { c.version = {version}; });
        memory = emulator::MemoryCommands::Install(printer);
        ports.attach("COM1", &printer);
        ASSERT_TRUE(link.Open("COM1", 57600, false, false));
    }

    // The printer's error number for the request (0 for success), fields in params.
    int Send(uint8_t command, std::vector<std::string> fields,
             std::vector<std::string>* answer = nullptr) {
        // SendCommandPrim replaces fields with the answer's fields, so the copy is taken after the
        // call.
        const bool ok = link.SendCommandPrim(command, "", fields);
        if (answer) {
            *answer = fields;
        }
        return ok ? 0 : link.ErrNo;
    }

    // Two upper-case hex digits per byte: the form the printer's read answers are compared in.
    static std::string Hex(const std::string& bytes) {
        std::string text;
        char digits[3];
        for (unsigned char b : bytes) {
            std::snprintf(digits, sizeof digits, "%02X", b);
            text += digits;
        }
        return text;
    }

    std::shared_ptr<emulator::MemoryCommands> memory;
};

// Area 3 is NVR at addresses 61440 to 65535, and area 2 is FRAM, 32 KiB on a 665. A request must
// name 1 to 64 bytes and stay inside its area, or the printer answers error 3. Writes accept only
// area 2, with exactly two hex digits per byte. Area 2 at 61440 writes NVR, while area 3 is
// refused for writes.
TEST_F(MemoryCommandsTest, RequestsOutsideTheAreasAreRefused) {
    Start("665");
    struct Row {
        const char* name;
        uint8_t command;
        std::vector<std::string> fields;
        int error;
    };
    // 128 hex digits are the data of one full 64-byte block.
    const std::string block(128, 'A');
    const Row rows[] = {
        {"NVR first block", 0x91, {"3", "61440", "64"}, 0},
        {"NVR last block", 0x91, {"3", "65472", "64"}, 0},
        {"NVR past the end", 0x91, {"3", "65500", "64"}, 3},
        {"NVR below its base", 0x91, {"3", "61439", "1"}, 3},
        {"FRAM last block of 32 KiB", 0x91, {"2", "32704", "64"}, 0},
        {"FRAM past 32 KiB", 0x91, {"2", "32768", "64"}, 3},
        {"65 bytes", 0x91, {"2", "0", "65"}, 3},
        {"no bytes", 0x91, {"2", "0", "0"}, 3},
        {"unknown area", 0x91, {"1", "0", "64"}, 3},
        {"address not a number", 0x91, {"2", "0x10", "64"}, 3},
        {"write NVR", 0x97, {"2", "61440", "64", block}, 0},
        {"write with area 3", 0x97, {"3", "61440", "64", block}, 3},
        {"write short data", 0x97, {"2", "0", "64", block.substr(2)}, 3},
        {"write data not hexadecimal", 0x97, {"2", "0", "1", "G0"}, 3},
        {"write FRAM past 32 KiB", 0x97, {"2", "40000", "64", block}, 3},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Send(row.command, row.fields), row.error) << row.name;
    }
}

TEST_F(MemoryCommandsTest, ReadAnswersTheBytesInUpperCaseHex) {
    Start("565");
    std::vector<std::string> answer;
    ASSERT_EQ(Send(0x91, {"3", "61504", "64"}, &answer), 0);
    // Address 61504 is 61440 + 64, so the answer is NVR bytes 64 to 127.
    EXPECT_EQ(answer, std::vector<std::string>{Hex(memory->Nvr().substr(64, 64))});
    // A 565 has 64 KiB of FRAM, so 65472 is its last block.
    ASSERT_EQ(Send(0x91, {"2", "65472", "64"}, &answer), 0);
    EXPECT_EQ(answer, std::vector<std::string>{Hex(memory->Fram().substr(65472, 64))});
}

// The first write at 61440 starts a pass and lands in NVR byte 0. A write to FRAM block 61376, the
// block just below 61440, continues a FRAM pass, so the next write at 61440 lands in FRAM byte
// 61440. NVR is left as it was except for byte 0.
TEST_F(MemoryCommandsTest, SharedWriteAddressesFollowThePass) {
    // With 64 KiB of FRAM, addresses from 61440 name both areas for writes.
    Start("565");
    const std::string nvrBefore = memory->Nvr();
    const std::string framBefore = memory->Fram();
    ASSERT_EQ(Send(0x97, {"2", "61440", "1", "11"}), 0);  // a pass begins: NVR
    EXPECT_EQ(memory->Nvr()[0], '\x11');
    EXPECT_EQ(memory->Fram(), framBefore);

    // 128 '2' characters are 64 bytes of 0x22, which fill FRAM 61376 to 61439.
    ASSERT_EQ(Send(0x97, {"2", "61376", "64", std::string(128, '2')}), 0);
    ASSERT_EQ(Send(0x97, {"2", "61440", "1", "33"}), 0);  // the FRAM pass goes on
    EXPECT_EQ(memory->Fram()[61440], '\x33');
    EXPECT_EQ(memory->Nvr().substr(1), nvrBefore.substr(1));
    EXPECT_EQ(memory->Nvr()[0], '\x11');
}

// Query 0x06 with field "1" answers "0" and the number given to SetDetails, and "3" answers "0"
// and its text. Field "2" is refused with error 3.
TEST_F(MemoryCommandsTest, DetailQueries) {
    Start("665");
    memory->SetDetails(7, "TLV 1008");
    std::vector<std::string> answer;
    ASSERT_EQ(Send(0x06, {"1"}, &answer), 0);
    EXPECT_EQ(answer, (std::vector<std::string>{"0", "7"}));
    ASSERT_EQ(Send(0x06, {"3"}, &answer), 0);
    EXPECT_EQ(answer, (std::vector<std::string>{"0", "TLV 1008"}));
    EXPECT_EQ(Send(0x06, {"2"}), 3);
}

// takeMemoryOptions removes each option it knows, together with its value, and keeps the rest in
// their order. A fault reads kind:area:offset, optionally followed by times and hex digits. When
// omitted, times is -1 and a printer error is 1. The bad specs cover an unknown kind, an unknown
// area, a missing offset and an offset that is not a number.
TEST(MemoryOptionsTest, TakesItsOwnOptionsAndLeavesTheRest) {
    std::vector<std::string> args{
        "--version",          "565.1.0", "--memory-fault", "short:nvr:64:1:10", "--speed", "57600",
        "--memory-dump-fram", "f.bin",   "--memory-fault", "error:fram:1024"};
    emulator::MemoryRunnerOptions options;
    std::string error;
    ASSERT_TRUE(emulator::takeMemoryOptions(args, options, error)) << error;
    EXPECT_EQ(args, (std::vector<std::string>{"--version", "565.1.0", "--speed", "57600"}));
    EXPECT_TRUE(options.enabled);
    EXPECT_EQ(options.framDump, "f.bin");
    ASSERT_EQ(options.faults.size(), 2u);
    EXPECT_EQ(options.faults[0].kind, emulator::BlockFaultKind::ShortAnswer);
    EXPECT_EQ(options.faults[0].area, emulator::MemoryArea::Nvr);
    EXPECT_EQ(options.faults[0].offset, 64u);
    EXPECT_EQ(options.faults[0].times, 1);
    EXPECT_EQ(options.faults[0].hexDigits, 10u);
    EXPECT_EQ(options.faults[1].kind, emulator::BlockFaultKind::PrinterError);
    EXPECT_EQ(options.faults[1].area, emulator::MemoryArea::Fram);
    EXPECT_EQ(options.faults[1].times, -1);
    EXPECT_EQ(options.faults[1].error, 1);

    for (const char* bad : {"loud:nvr:0", "error:eeprom:0", "error:nvr", "error:nvr:x"}) {
        std::vector<std::string> one{"--memory-fault", bad};
        EXPECT_FALSE(emulator::takeMemoryOptions(one, options, error)) << bad;
    }
}

}  // namespace
}  // namespace nvbackup_test
